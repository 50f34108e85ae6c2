// The application object: identity, icon, the queue of tasks posted to the UI
// thread, desktop notifications and opening links. It holds no toolkit state:
// the view (src/gtk_view) shows the window and runs the event loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>


namespace talvik::console {

using Task = std::function<void()>;

// Tasks for the UI thread, posted from any thread. Posting never waits; tasks
// run in the order posted. A task posted under a slot replaces the one still
// pending under that slot (it keeps the earlier one's place), so a producer
// that posts faster than the UI thread draws cannot grow the queue.
class TaskQueue {
public:
    void post(Task task);
    void postLatest(int slot, Task task);
    // Runs every task queued before the call, outside the lock; returns how
    // many ran. Tasks posted meanwhile wait for the next call.
    std::size_t runPending();
    std::size_t pending() const;
    // Called after each post, outside the lock: the view wakes its loop.
    void setWaker(std::function<void()> waker);
    // After close() posts are dropped: nothing runs once the loop is gone.
    void close();

private:
    struct Item {
        int slot;  // -1 for a plain task
        Task task;
    };
    void wake();
    mutable std::mutex mu_;
    std::deque<Item> items_;
    std::map<int, Task> latest_;  // the newest task of each slot still queued
    std::function<void()> waker_;
    bool closed_ = false;
};

// A copyable handle on the queue for worker threads: it keeps the queue
// alive, so a thread that outlives the window posts into nothing, safely.
class Poster {
public:
    Poster() = default;
    explicit Poster(std::shared_ptr<TaskQueue> queue) : queue_(std::move(queue)) {}
    void post(Task task) const {
        if (queue_) queue_->post(std::move(task));
    }
    void postLatest(int slot, Task task) const {
        if (queue_) queue_->postLatest(slot, std::move(task));
    }

private:
    std::shared_ptr<TaskQueue> queue_;
};

// What the application tells the desktop about itself: the identifier is the
// application's name on the session bus, the name goes with notifications,
// the icon with the window and the notifications.
struct AppMetadata {
    std::string id;                      // reverse-domain identifier
    std::string name;                    // "talvik"
    std::span<const std::uint8_t> icon;  // PNG bytes
    // The same picture, small: what the window and the notifications carry,
    // cheap to decode as the program starts.
    std::span<const std::uint8_t> smallIcon;
};

// The action keys a notification bubble carries: "default" is the bubble
// itself clicked.
inline constexpr std::string_view kAckAction = "ACK";
inline constexpr std::string_view kDefaultAction = "default";

class App {
public:
    using NotificationSink = std::function<void(const std::string& title, const std::string& body)>;
    // Closes the bubbles shown so far; never waits for the desktop.
    using NotificationClose = std::function<void()>;
    using UrlOpener = std::function<void(const std::string& url)>;

    explicit App(AppMetadata metadata);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppMetadata& metadata() const { return metadata_; }

    // Posting to the UI thread, from any thread.
    void post(Task task) { queue_->post(std::move(task)); }
    void postLatest(int slot, Task task) { queue_->postLatest(slot, std::move(task)); }
    Poster poster() const { return Poster(queue_); }
    TaskQueue& queue() { return *queue_; }
    // Headless use: runs what is queued now, on the calling thread.
    std::size_t runPending() { return queue_->runPending(); }

    // Desktop notification of a page; never waits for the desktop. Safe from
    // any thread.
    void sendNotification(const std::string& title, const std::string& body);
    // A notice: something the user should learn that is not a page (a plain
    // bubble, beside the page's). Safe from any thread.
    void sendNotice(const std::string& title, const std::string& body);
    void setNotificationSink(NotificationSink sink, NotificationClose close = {},
                             NotificationSink notice = {});
    // Closes every bubble sent so far (the alert they announced was seen).
    // Safe from any thread.
    void closeNotifications();
    // What a bubble's action ("ACK", or "default" for the bubble clicked)
    // does: the handler runs on the UI thread. Set on the UI thread.
    void onNotificationAction(const std::string& action, Task handler);
    // Where bubbles report their actions, from any thread: posts the action's
    // handler. Keeps working (posting into nothing) after the App is gone.
    std::function<void(const std::string& action)> notificationActions() const;
    // Starts the desktop notifier now unless a sink is set, so its thread has
    // connected to the bus and prepared the icon before the first page comes.
    // Without it the first notification starts it.
    void startNotifier();

    // Opens a URL in the desktop's browser; never waits for it.
    void openUrl(const std::string& url) const;
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

private:
    void startNotifierLocked();  // under sinkMu_
    struct ActionRoutes;

    AppMetadata metadata_;
    std::shared_ptr<TaskQueue> queue_ = std::make_shared<TaskQueue>();
    std::mutex sinkMu_;
    NotificationSink sink_;
    NotificationClose sinkClose_;
    NotificationSink noticeSink_;
    std::shared_ptr<ActionRoutes> actions_;
    UrlOpener urlOpener_;
};

}  // namespace talvik::console
