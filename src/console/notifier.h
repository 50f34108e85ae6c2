// Desktop notifications over D-Bus (org.freedesktop.Notifications), on a
// worker thread of their own so a missing, slow or restarting notification
// service never holds up the UI thread. Which bubbles show and close is the
// BubblePolicy's; this file only carries its steps to the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/app.h"
#include "console/bubble_policy.h"
#include "console/icon_image.h"
#include "console/notification_link.h"

// GLib types, declared as GLib does, so this header needs no GLib include.
typedef struct _GMainContext GMainContext;
typedef struct _GCancellable GCancellable;

namespace talvik::console {

// Shows notifications on the desktop. No call waits for D-Bus: every D-Bus
// call runs on the notifier's own thread, over a bus connection of its own,
// which the destructor stops and joins. A notification the desktop cannot
// show is dropped silently.
//
// A page bubble is critical, never expires, and carries SHOW (the bubble
// clicked) and ACK where the server shows actions; a notice is a plain
// bubble. Titles and bodies are taken as they arrived: the policy makes them
// valid UTF-8 and escapes the body only for a server that reads markup.
//
// The connection is made when there is something to show and none is open;
// a bus that went away is thus found again with the next page, and a
// notification server restarted or replaced is followed by its name.
class Notifier {
public:
    explicit Notifier(NotifierOptions options);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void notify(std::string_view title, std::string_view body);  // a page
    void notice(std::string_view title, std::string_view body);
    void closeAll();  // ACK: every bubble goes

    struct Counts {
        std::uint64_t shown = 0;        // Notify calls that succeeded
        std::uint64_t failed = 0;       // bubbles the desktop refused or never got
        std::uint64_t coalesced = 0;    // pages counted by a later bubble, never shown
        std::uint64_t connections = 0;  // bus connections made
    };
    Counts counts() const;
    // Waits until nothing waits to be shown or closed and no call is in
    // flight; false on timeout.
    bool waitIdle(std::chrono::milliseconds timeout) const;

private:
    void run();
    NotificationLink::Events linkEvents();
    void runSteps(NotificationLink& link, std::unique_lock<std::mutex>& lock);
    void sleep(NotificationLink& link, std::unique_lock<std::mutex>& lock);
    void changed();  // under mu_: wakes the worker

    const NotifierOptions options_;
    mutable std::mutex mu_;
    mutable std::condition_variable idle_;  // a step ended, or the worker went idle
    BubblePolicy policy_;
    Counts counts_;
    bool inFlight_ = false;
    bool stop_ = false;
    GMainContext* context_ = nullptr;      // the worker's; changed() wakes it
    GCancellable* cancellable_ = nullptr;  // ends every call at once when stopping
    std::thread worker_;
};

// The application's default notifications: a Notifier with the
// application's name, desktop id and icon, whose bubble actions go to the
// handler given.
struct DesktopNotifier {
    App::NotificationSink sink;    // pages
    App::NotificationSink notice;  // other messages to the user
    std::function<bool(std::chrono::milliseconds patience)> delivered;  // for tests
    App::NotificationClose close;
};
DesktopNotifier makeDesktopNotifier(const AppMetadata& metadata,
                                    std::span<const std::uint8_t> iconPng,
                                    std::function<void(const std::string& action)> onAction,
                                    std::function<std::string()> busAddress = {});

}  // namespace talvik::console
