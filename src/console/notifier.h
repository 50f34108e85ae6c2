// Desktop notifications through libnotify, on a worker thread of their own so
// a missing or slow notification service never holds up the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/app.h"

// GLib types, declared as GLib does, so this header needs no GLib include.
typedef struct _GMainContext GMainContext;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace talvik::console {

// An RGBA picture, rows packed (the rowstride is width * 4).
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG and scales it down so neither side exceeds maxSide, keeping
// its proportions; a smaller picture keeps its size. Empty for bytes that do
// not decode.
std::optional<IconImage> scaledIcon(std::span<const std::uint8_t> png, int maxSide);

struct NotifierOptions {
    std::string appName = "talvik";
    std::vector<std::uint8_t> iconPng;  // attached as "image-data" when it decodes
    int iconSide = 64;                  // a small picture keeps each call small
    // At most `burst` calls in any `burstWindow`; beyond that only the newest
    // waiting notification is kept and shown when the window allows.
    std::size_t burst = 10;
    std::chrono::milliseconds burstWindow{1000};
    std::size_t pendingLimit = 16;  // the oldest waiting notification goes first
};

// Shows notifications on the desktop. notify() never waits for D-Bus: every
// libnotify and D-Bus call, notify_init included, runs on the notifier's own
// thread, which the destructor stops and joins. A notification the desktop
// cannot show is dropped silently.
//
// Title and body are taken as they arrived: the notifier makes both valid
// UTF-8 without NUL and escapes the body's markup characters itself. A
// notification equal to the previous one (title and body) replaces its
// bubble instead of adding another.
//
// libnotify's state is process-wide: keep one Notifier at a time (the
// application object holds one for the whole run).
class Notifier {
public:
    explicit Notifier(NotifierOptions options);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void notify(std::string_view title, std::string_view body);

    struct Counts {
        std::uint64_t shown = 0;      // Notify calls that succeeded
        std::uint64_t failed = 0;     // Notify calls the desktop refused or never answered
        std::uint64_t coalesced = 0;  // dropped in favour of a newer one
    };
    Counts counts() const;
    // Waits until nothing is pending and no call is in flight; false on timeout.
    bool waitIdle(std::chrono::milliseconds timeout) const;
    // Waits until nothing is pending and the call in flight, if any, has left
    // for the bus (its reply may still be on the way); false on timeout.
    bool waitSent(std::chrono::milliseconds timeout) const;

private:
    struct Item {
        std::string title;
        std::string body;
    };
    struct Glib;  // the worker's GLib state, touched only on its thread

    void run();
    void wake();
    void showOne(Glib& glib, const Item& item);
    // GDBus's filter, on its own thread: marks the Notify leaving.
    struct SentWatch;
    static GDBusMessage* onOutgoing(GDBusConnection* connection, GDBusMessage* message,
                                    int incoming, void* data);

    const NotifierOptions options_;
    mutable std::mutex mu_;
    mutable std::condition_variable idle_;  // a call ended, or the worker went idle
    std::deque<Item> pending_;
    std::deque<std::chrono::steady_clock::time_point> recentCalls_;  // within the window
    Counts counts_;
    bool inFlight_ = false;
    bool sent_ = false;  // the call in flight has been written to the bus
    bool stop_ = false;
    GMainContext* context_ = nullptr;        // the worker's; notify() wakes it
    GDBusConnection* connection_ = nullptr;  // the session bus, while the worker holds it
    std::thread worker_;
};

// The application's default notifications: a Notifier with the
// application's name and icon, and the wait for what it has in hand to leave.
struct DesktopNotifier {
    App::NotificationSink sink;
    App::NotificationWait sent;
};
DesktopNotifier makeDesktopNotifier(const AppMetadata& metadata,
                                    std::span<const std::uint8_t> iconPng);

}  // namespace talvik::console
