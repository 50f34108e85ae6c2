// Desktop notifications over D-Bus (org.freedesktop.Notifications), on a
// worker thread of their own so a missing, slow or restarting notification
// service never holds up the UI thread.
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
typedef struct _GCancellable GCancellable;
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
    std::string desktopEntry;           // the "desktop-entry" hint; none when empty
    std::vector<std::uint8_t> iconPng;  // attached as "image-data" when it decodes
    int iconSide = 64;                  // a small picture keeps each call small
    // At most `burst` calls in any `burstWindow`; beyond that only the newest
    // waiting notification is kept and shown when the window allows, saying
    // how many pages it stands for.
    std::size_t burst = 10;
    std::chrono::milliseconds burstWindow{1000};
    std::size_t pendingLimit = 16;  // the oldest waiting notification goes first
    // The bus to use, asked at every (re)connection; empty: the session bus.
    std::function<std::string()> busAddress;
    // After the bus connection is lost (or cannot be made), the wait before
    // the next attempt doubles from the first to the longest.
    std::chrono::milliseconds reconnectFirst{100};
    std::chrono::milliseconds reconnectLongest{5000};
    std::chrono::milliseconds callTimeout{25000};  // D-Bus's own default
    // A bubble's action (kAckAction, kDefaultAction) was invoked; called on the
    // notifier's thread, so it must only hand the work on.
    std::function<void(const std::string& action)> onAction;
};

// Shows notifications on the desktop. notify() never waits for D-Bus: every
// D-Bus call runs on the notifier's own thread, over a bus connection of its
// own, which the destructor stops and joins. A notification the desktop
// cannot show is dropped silently.
//
// Every bubble is urgent (it stays until dismissed or acknowledged), carries
// an ACK action when the server shows actions, and asks the server never to
// expire it. Title and body are taken as they arrived: the notifier makes both
// valid UTF-8 without NUL, and escapes the body's markup characters only for a
// server that reads body markup. The same title and body again (one page sent
// as several copies) replaces that page's bubble; a different page gets its
// own. closeAll() closes every bubble shown so far.
//
// The server's capabilities are read once per server: when the name's owner
// changes (a daemon restarted or replaced) or the bus itself goes and comes
// back, the next notification goes to the new one as a new bubble.
class Notifier {
public:
    explicit Notifier(NotifierOptions options);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void notify(std::string_view title, std::string_view body);
    // Closes the bubbles of every notification shown or in flight now.
    void closeAll();

    struct Counts {
        std::uint64_t shown = 0;      // Notify calls that succeeded
        std::uint64_t failed = 0;     // Notify calls the desktop refused or never answered
        std::uint64_t coalesced = 0;  // folded into a newer one
        std::uint64_t connections = 0;  // bus connections made
    };
    Counts counts() const;
    // Waits until nothing is pending and no call is in flight; false on timeout.
    bool waitIdle(std::chrono::milliseconds timeout) const;

private:
    struct Item {
        std::string title;  // the bytes given to notify()
        std::string body;
        std::uint64_t more = 0;  // other pages folded into this one
    };
    struct Worker;  // the worker's GLib state, touched only on its thread

    void run();
    void wake();
    static void fold(Item& into, const Item& dropped);

    const NotifierOptions options_;
    mutable std::mutex mu_;
    mutable std::condition_variable idle_;  // a call ended, or the worker went idle
    std::deque<Item> pending_;
    std::deque<std::chrono::steady_clock::time_point> recentCalls_;  // within the window
    Counts counts_;
    bool closeRequested_ = false;
    bool inFlight_ = false;
    bool stop_ = false;
    GMainContext* context_ = nullptr;      // the worker's; notify() wakes it
    GCancellable* cancellable_ = nullptr;  // ends every call at once when stopping
    std::thread worker_;
};

// The application's default notifications: a Notifier with the
// application's name, desktop id and icon, whose bubble actions go to the
// handler given.
struct DesktopNotifier {
    App::NotificationSink sink;
    std::function<bool(std::chrono::milliseconds patience)> delivered;  // for tests
    App::NotificationClose close;
};
DesktopNotifier makeDesktopNotifier(const AppMetadata& metadata,
                                    std::span<const std::uint8_t> iconPng,
                                    std::function<void(const std::string& action)> onAction,
                                    std::function<std::string()> busAddress = {});

}  // namespace talvik::console
