// The notifier worker's link to the desktop's notification server over
// D-Bus: connecting (again, after the bus went), finding the server and its
// capabilities, showing and closing the policy's two bubbles, and the
// server's signals. Used on the notifier's thread only, inside its GLib
// main context.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/bubble_policy.h"
#include "console/icon_image.h"

typedef struct _GMainContext GMainContext;
typedef struct _GCancellable GCancellable;

namespace talvik::console {

struct NotifierOptions {
    std::string appName = "talvik";
    std::string desktopEntry;           // the "desktop-entry" hint; none when empty
    std::vector<std::uint8_t> iconPng;  // attached as "image-data" when it decodes
    int iconSide = 64;                  // a small picture keeps each call small
    // At most `burst` bubbles shown in any `burstWindow`; beyond that only
    // the newest page waits, counting the others. Nobody reads more than a
    // page or two a second, and each new bubble is work for the desktop.
    std::size_t burst = 2;
    std::chrono::milliseconds burstWindow{1000};
    // The bus to use, asked at every connection; empty: the session bus.
    std::function<std::string()> busAddress;
    std::chrono::milliseconds callTimeout{25000};  // D-Bus's own default
    // A page bubble's action (kAckAction, kDefaultAction) was invoked; called
    // on the notifier's thread, so it must only hand the work on.
    std::function<void(const std::string& action)> onAction;
};

class NotificationLink {
public:
    // What the link tells its owner, on the notifier's thread.
    struct Events {
        std::function<void()> connected;                       // a bus connection made
        std::function<void(const ServerCaps&)> serverFound;    // a server (another) is there
        std::function<void(BubbleKind)> closedByServer;        // a bubble of ours went
        std::function<void(const std::string&)> action;       // the page bubble's action
    };
    enum class Shown { Yes, Failed, ServerGone };

    NotificationLink(const NotifierOptions& options, GMainContext* context,
                     GCancellable* cancellable, Events events);
    ~NotificationLink();

    // Connected to a bus with a server on it, connecting and finding it if
    // need be; false when there is none.
    bool ready();
    bool connected() const;
    // The server left during a call: its successor, if any, is found.
    void serverLeft();
    // A new server took the name while idle: finds it; false if none did.
    bool lookAgain();
    Shown show(const BubbleStep& step);
    void close(BubbleKind kind);  // never waits for the server
    // Handles the signals that came while the worker waited.
    void handleSignals();

private:
    struct Impl;
    struct ImplDelete {
        void operator()(Impl* impl) const;
    };
    std::unique_ptr<Impl, ImplDelete> impl_;
};

}  // namespace talvik::console
