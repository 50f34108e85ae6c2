// Desktop notifications on a worker thread of their own.
//
// The worker runs its own GLib main context: a change of the policy wakes
// it, every call's reply and every signal is dispatched there, and it sleeps
// there while the burst window is full. The policy says what to show and
// close; the link carries it to the server.
#include "console/notifier.h"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <utility>

namespace talvik::console {

namespace {

// How long a closing notifier lets the call in flight finish on its own.
constexpr std::chrono::milliseconds kShutdownGrace{1000};

gboolean removeSource(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

Notifier::Notifier(NotifierOptions options)
    : options_(std::move(options)),
      policy_(options_.burst, options_.burstWindow),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()) {
    worker_ = std::thread([this] { run(); });
}

Notifier::~Notifier() {
    {
        std::unique_lock lock(mu_);
        stop_ = true;
        changed();
        // A call to a server that does not answer would hold the join for the
        // call's timeout: past a short grace it is cancelled.
        idle_.wait_for(lock, kShutdownGrace, [this] { return !inFlight_; });
    }
    g_cancellable_cancel(cancellable_);
    g_main_context_wakeup(context_);
    worker_.join();
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void Notifier::changed() { g_main_context_wakeup(context_); }

void Notifier::notify(std::string_view title, std::string_view body) {
    std::lock_guard lock(mu_);
    if (stop_) return;
    // A copy of a page on show changes nothing: the worker is not woken.
    const bool wasIdle = policy_.idle();
    policy_.page(title, body);
    if (wasIdle && !policy_.idle()) changed();
}

void Notifier::notice(std::string_view title, std::string_view body) {
    std::lock_guard lock(mu_);
    if (stop_) return;
    policy_.notice(title, body);
    changed();
}

void Notifier::closeAll() {
    std::lock_guard lock(mu_);
    if (stop_) return;
    policy_.ack();
    changed();
}

Notifier::Counts Notifier::counts() const {
    std::lock_guard lock(mu_);
    Counts out = counts_;
    out.coalesced = policy_.folded();
    return out;
}

bool Notifier::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return policy_.idle() && !inFlight_; });
}

// Takes the steps due now and carries them out, unlocked; a server that
// left in the middle is looked for again, and the policy shows its page
// there.
void Notifier::runSteps(NotificationLink& link, std::unique_lock<std::mutex>& lock) {
    const auto now = std::chrono::steady_clock::now();
    const auto due = policy_.dueAt(now);
    if (policy_.idle() || (due && *due > now && !policy_.closing())) return;
    inFlight_ = true;
    lock.unlock();
    const bool ready = link.ready();
    lock.lock();
    const std::vector<BubbleStep> steps = policy_.take(now);
    lock.unlock();
    bool gone = false;
    for (const BubbleStep& step : steps) {
        if (step.op == BubbleStep::Op::Close) {
            link.close(step.kind);
            continue;
        }
        using Shown = NotificationLink::Shown;
        const Shown shown = ready && !gone ? link.show(step) : Shown::Failed;
        gone = gone || shown == Shown::ServerGone;
        std::lock_guard guard(mu_);
        ++(shown == Shown::Yes ? counts_.shown : counts_.failed);
        if (shown == Shown::Failed) policy_.closedByServer(step.kind);
    }
    // The page that met a server leaving is shown again to the next one.
    if (gone) link.serverLeft();
    lock.lock();
    inFlight_ = false;
    idle_.notify_all();
}

// Waits for a change, a reply or signal, or the burst window to let the
// next bubble go.
void Notifier::sleep(NotificationLink& link, std::unique_lock<std::mutex>& lock) {
    const auto now = std::chrono::steady_clock::now();
    const auto due = policy_.dueAt(now);
    if (policy_.closing() || (due && *due <= now)) return;
    if (policy_.idle()) idle_.notify_all();
    GSource* timer = nullptr;
    if (due) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
        timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(ms.count(), 1)));
        g_source_set_callback(timer, removeSource, nullptr, nullptr);
        g_source_attach(timer, context_);
    }
    lock.unlock();
    g_main_context_iteration(context_, TRUE);
    if (timer) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    link.handleSignals();
    lock.lock();
}

void Notifier::run() {
    pthread_setname_np(pthread_self(), "talvik-notify");
    g_main_context_push_thread_default(context_);
    {
        NotificationLink link(options_, context_, cancellable_, linkEvents());
        std::unique_lock lock(mu_);
        // Connected before the first page, so it does not wait for the bus.
        inFlight_ = true;
        lock.unlock();
        link.ready();
        lock.lock();
        inFlight_ = false;
        while (!stop_) {
            lock.unlock();
            link.lookAgain();
            lock.lock();
            runSteps(link, lock);
            if (!stop_) sleep(link, lock);
        }
        inFlight_ = false;
        idle_.notify_all();
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

// The link's news, on the worker's thread, unlocked.
NotificationLink::Events Notifier::linkEvents() {
    return NotificationLink::Events{
        .connected =
            [this] {
                std::lock_guard lock(mu_);
                ++counts_.connections;
            },
        .serverFound =
            [this](const ServerCaps& caps) {
                std::lock_guard lock(mu_);
                policy_.serverChanged(caps);
            },
        .closedByServer =
            [this](BubbleKind kind) {
                std::lock_guard lock(mu_);
                policy_.closedByServer(kind);
            },
        .action =
            [this](const std::string& action) {
                if (options_.onAction) options_.onAction(action);
            },
    };
}

DesktopNotifier makeDesktopNotifier(const AppMetadata& metadata,
                                    std::span<const std::uint8_t> iconPng,
                                    std::function<void(const std::string& action)> onAction,
                                    std::function<std::string()> busAddress) {
    NotifierOptions options;
    if (!metadata.name.empty()) options.appName = metadata.name;
    options.desktopEntry = metadata.id;
    const auto png = iconPng.empty() ? metadata.icon : iconPng;
    options.iconPng.assign(png.begin(), png.end());
    options.onAction = std::move(onAction);
    options.busAddress = std::move(busAddress);
    auto notifier = std::make_shared<Notifier>(std::move(options));
    return DesktopNotifier{
        [notifier](const std::string& title, const std::string& body) {
            notifier->notify(title, body);
        },
        [notifier](const std::string& title, const std::string& body) {
            notifier->notice(title, body);
        },
        [notifier](std::chrono::milliseconds patience) { return notifier->waitIdle(patience); },
        [notifier] { notifier->closeAll(); }};
}

}  // namespace talvik::console
