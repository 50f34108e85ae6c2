// The application object and the UI task queue.
#include "console/app.h"

#include <gio/gio.h>

#include "console/notifier.h"

namespace talvik::console {

// Brings work from other threads to the UI thread and sends notifications out. Posting adds to a
// locked queue and then calls the waker; runPending takes the whole queue in one go and runs it.
// Notifications leave through sinks, which are created on first use unless set before, and a
// bubble's action comes back as a task posted to the same queue.
void TaskQueue::post(Task task) {
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        items_.push_back(Item{-1, std::move(task)});
    }
    wake();
}

void TaskQueue::postLatest(int slot, Task task) {
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        auto [it, inserted] = latest_.try_emplace(slot);
        it->second = std::move(task);
        // Only the first post to a slot adds an item: posting A and then B under slot 3 before a
        // run leaves one item, which runs B.
        if (inserted) items_.push_back(Item{slot, nullptr});
    }
    wake();
}

std::size_t TaskQueue::runPending() {
    std::deque<Item> batch;
    std::map<int, Task> latest;
    {
        std::lock_guard lock(mu_);
        // Both containers are swapped under one lock, so each slot item still finds its task in
        // latest. A task may post again without deadlock, because the lock is released before it
        // runs.
        batch.swap(items_);
        latest.swap(latest_);
    }
    for (Item& item : batch) {
        if (item.slot < 0) {
            item.task();
        } else if (Task& task = latest[item.slot]) {
            task();
        }
    }
    return batch.size();
}

std::size_t TaskQueue::pending() const {
    std::lock_guard lock(mu_);
    return items_.size();
}

void TaskQueue::setWaker(std::function<void()> waker) {
    std::lock_guard lock(mu_);
    waker_ = std::move(waker);
}

void TaskQueue::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
    latest_.clear();
    waker_ = nullptr;
}

void TaskQueue::wake() {
    // The waker is copied out so that it runs without mu_; one that called back into the queue
    // would otherwise deadlock.
    std::function<void()> waker;
    {
        std::lock_guard lock(mu_);
        waker = waker_;
    }
    if (waker) waker();
}

// The handlers of bubble actions, shared with the notifier's thread.
struct App::ActionRoutes {
    std::mutex mu;
    std::map<std::string, Task> handlers;
    Poster poster;
};

App::App(AppMetadata metadata)
    : metadata_(std::move(metadata)), actions_(std::make_shared<ActionRoutes>()) {
    actions_->poster = poster();
}

// Posters and ActionRoutes can keep the queue alive after the App, so it is closed here: waiting
// tasks are dropped and later posts ignored.
App::~App() { queue_->close(); }

void App::sendNotification(const std::string& title, const std::string& body) {
    NotificationSink sink;
    {
        std::lock_guard lock(sinkMu_);
        if (!sink_) startNotifierLocked();
        sink = sink_;
    }
    sink(title, body);
}

void App::sendNotice(const std::string& title, const std::string& body) {
    NotificationSink notice;
    {
        std::lock_guard lock(sinkMu_);
        if (!sink_) startNotifierLocked();
        notice = noticeSink_;
    }
    // setNotificationSink may leave the notice sink empty; the notice is then dropped, not sent as
    // a page.
    if (notice) notice(title, body);
}

void App::startNotifier() {
    std::lock_guard lock(sinkMu_);
    if (!sink_) startNotifierLocked();
}

void App::startNotifierLocked() {
    DesktopNotifier notifier = makeDesktopNotifier(metadata_, metadata_.smallIcon, notificationActions());
    sink_ = std::move(notifier.sink);
    sinkClose_ = std::move(notifier.close);
    noticeSink_ = std::move(notifier.notice);
}

void App::setNotificationSink(NotificationSink sink, NotificationClose close,
                              NotificationSink notice) {
    std::lock_guard lock(sinkMu_);
    sink_ = std::move(sink);
    sinkClose_ = std::move(close);
    noticeSink_ = std::move(notice);
}

void App::closeNotifications() {
    NotificationClose close;
    {
        std::lock_guard lock(sinkMu_);
        close = sinkClose_;
    }
    if (close) close();
}

void App::onNotificationAction(const std::string& action, Task handler) {
    std::lock_guard lock(actions_->mu);
    actions_->handlers[action] = std::move(handler);
}

std::function<void(const std::string& action)> App::notificationActions() const {
    // Captures the shared routes and not the App, so a late call touches no destroyed object.
    return [routes = actions_](const std::string& action) {
        Task handler;
        {
            std::lock_guard lock(routes->mu);
            const auto it = routes->handlers.find(action);
            if (it == routes->handlers.end()) return;
            // Copied, not moved, because the same action may be reported again.
            handler = it->second;
        }
        routes->poster.post(std::move(handler));
    };
}

void App::openUrl(const std::string& url) const {
    if (urlOpener_) {
        urlOpener_(url);
        return;
    }
    // GIO finds the desktop's handler and starts it without a shell; the
    // answer comes later on the main loop, and a failure leaves the link
    // unopened.
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace talvik::console
