// Desktop notifications through libnotify on a worker thread of their own.
// The worker runs its own GLib main context: notify() wakes it, it drains
// D-Bus signals there, and it sleeps there while the burst window is full.
#include "console/notifier.h"

#include <gio/gio.h>
#include <libnotify/notify.h>
#include <malloc.h>
#include <pthread.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "link/untrusted_text.h"

namespace talvik::console {

std::optional<IconImage> scaledIcon(std::span<const std::uint8_t> png, int maxSide) {
    if (png.empty() || maxSide < 1 || png.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels,
                              4),
        stbi_image_free);
    if (!pixels || width < 1 || height < 1) return std::nullopt;
    IconImage icon;
    const int longer = std::max(width, height);
    if (longer <= maxSide) {
        icon.width = width;
        icon.height = height;
        icon.rgba.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
        return icon;
    }
    icon.width = std::max(1, static_cast<int>(std::int64_t(width) * maxSide / longer));
    icon.height = std::max(1, static_cast<int>(std::int64_t(height) * maxSide / longer));
    icon.rgba.resize(std::size_t(icon.width) * icon.height * 4);
    // Scaled in linear light with alpha weighting, so transparent edges do not
    // bleed their colour into the picture.
    if (!stbir_resize_uint8_srgb(pixels.get(), width, height, 0, icon.rgba.data(), icon.width,
                                 icon.height, 0, 4, 3, 0)) {
        return std::nullopt;
    }
    return icon;
}

// GLib state owned by the worker thread.
struct Notifier::Glib {
    GVariant* image = nullptr;  // the "image-data" hint, built once
    NotifyNotification* current = nullptr;
    std::string currentTitle;
    std::string currentBody;

    ~Glib() {
        if (current) g_object_unref(current);
        if (image) g_variant_unref(image);
    }
};

namespace {

GVariant* imageHint(const IconImage& icon) {
    GVariant* data =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
    // (width, height, rowstride, has alpha, bits per sample, channels, data)
    return g_variant_ref_sink(
        g_variant_new("(iiibii@ay)", icon.width, icon.height, icon.width * 4, TRUE, 8, 4, data));
}

gboolean removeSource(gpointer) { return G_SOURCE_REMOVE; }

// How long a closing notifier lets a call in flight finish on its own.
constexpr std::chrono::milliseconds kShutdownGrace{1000};

}  // namespace

Notifier::Notifier(NotifierOptions options)
    : options_(std::move(options)), context_(g_main_context_new()) {
    worker_ = std::thread([this] { run(); });
}

Notifier::~Notifier() {
    {
        std::unique_lock lock(mu_);
        stop_ = true;
        wake();
        // A call to a server that does not answer would hold the join for
        // D-Bus's 25 s reply timeout. Past a short grace the connection is
        // closed, which ends the call at once. GLib keeps a closed session
        // bus for the rest of the process, so this is the last resort of a
        // program that is closing, not something done on every stop.
        if (!idle_.wait_for(lock, kShutdownGrace, [this] { return !inFlight_; }) && connection_) {
            g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
        }
    }
    worker_.join();
    g_main_context_unref(context_);
}

void Notifier::notify(std::string_view title, std::string_view body) {
    Item item{link::notificationTitle(title), link::notificationBody(body)};
    bool wasEmpty = false;
    {
        std::lock_guard lock(mu_);
        if (stop_) return;
        if (pending_.size() >= std::max<std::size_t>(options_.pendingLimit, 1)) {
            pending_.pop_front();
            ++counts_.coalesced;
        }
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(item));
    }
    // With items already waiting, the worker was woken for them or is
    // waiting out the burst window, and takes this one with them: a flood
    // does not wake it once per datagram.
    if (wasEmpty) wake();
}

void Notifier::wake() { g_main_context_wakeup(context_); }

Notifier::Counts Notifier::counts() const {
    std::lock_guard lock(mu_);
    return counts_;
}

bool Notifier::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return pending_.empty() && !inFlight_; });
}

bool Notifier::waitSent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout,
                          [this] { return pending_.empty() && (!inFlight_ || sent_); });
}

// The filter's link to its notifier. GDBus may still be inside the filter
// after it is removed, so the link is cut first and freed by GDBus when no
// call can use it any more.
struct Notifier::SentWatch {
    std::mutex mu;
    Notifier* notifier;
};

namespace {

// GDBus hands the watch from thread to thread under locks of its own, which
// neither the C++ memory model nor the thread sanitizer can see: each hand-over
// also goes through this counter (release on one side, acquire on the other).
std::atomic<unsigned> watchHandovers{0};

void handOver() { watchHandovers.fetch_add(1, std::memory_order_release); }
void takeOver() { watchHandovers.load(std::memory_order_acquire); }

}  // namespace

GDBusMessage* Notifier::onOutgoing(GDBusConnection*, GDBusMessage* message, int incoming,
                                   void* data) {
    if (!incoming && g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
        takeOver();
        struct HandBack {
            ~HandBack() { handOver(); }
        } handBack;
        auto* watch = static_cast<SentWatch*>(data);
        std::lock_guard link(watch->mu);
        Notifier* notifier = watch->notifier;
        if (!notifier) return message;
        std::lock_guard lock(notifier->mu_);
        if (notifier->inFlight_) {
            notifier->sent_ = true;
            notifier->idle_.notify_all();
        }
    }
    return message;  // passed on unchanged
}

void Notifier::run() {
    pthread_setname_np(pthread_self(), "notifier");
    g_main_context_push_thread_default(context_);
    Glib glib;
    if (auto icon = scaledIcon(options_.iconPng, options_.iconSide)) glib.image = imageHint(*icon);

    // The session bus that libnotify uses. Losing it must not end the
    // program, which is what GLib does by default.
    guint filter = 0;
    SentWatch* watch = nullptr;  // GDBus's once added
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // Tells waitSent when a Notify has left, before its reply comes.
        watch = new SentWatch{{}, this};
        handOver();
        filter = g_dbus_connection_add_filter(bus, onOutgoing, watch, [](void* data) {
            takeOver();
            delete static_cast<SentWatch*>(data);
        });
        std::lock_guard lock(mu_);
        connection_ = bus;
    }
    notify_init(options_.appName.c_str());

    const std::size_t burst = std::max<std::size_t>(options_.burst, 1);
    std::unique_lock lock(mu_);
    // libnotify sets up its proxy and asks for the server's version on its
    // first call: done now, those round trips do not hold up the first page.
    // Counted as a call in flight, so a server that never answers is cut off
    // by the destructor as a hung Notify would be.
    if (!stop_ && pending_.empty()) {
        inFlight_ = true;
        lock.unlock();
        notify_get_server_info(nullptr, nullptr, nullptr, nullptr);
        // Decoding and scaling the icon took megabytes this thread's malloc
        // arena would otherwise keep resident for the whole run.
        malloc_trim(0);
        lock.lock();
        inFlight_ = false;
        idle_.notify_all();
    }
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        while (!recentCalls_.empty() && now - recentCalls_.front() >= options_.burstWindow) {
            recentCalls_.pop_front();
        }
        GSource* timer = nullptr;
        if (!pending_.empty() && recentCalls_.size() < burst) {
            Item item = std::move(pending_.front());
            pending_.pop_front();
            recentCalls_.push_back(now);
            inFlight_ = true;
            sent_ = false;
            lock.unlock();
            showOne(glib, item);
            lock.lock();
            inFlight_ = false;
            idle_.notify_all();
        } else {
            if (!pending_.empty()) {
                // The window is full: keep only the newest and sleep until the
                // oldest call in the window leaves it.
                counts_.coalesced += pending_.size() - 1;
                pending_.erase(pending_.begin(), pending_.end() - 1);
                const auto wait = recentCalls_.front() + options_.burstWindow - now;
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
                timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(ms, 1)));
                g_source_set_callback(timer, removeSource, nullptr, nullptr);
                g_source_attach(timer, context_);
            } else {
                idle_.notify_all();
            }
            lock.unlock();
            g_main_context_iteration(context_, TRUE);
            if (timer) {
                g_source_destroy(timer);
                g_source_unref(timer);
            }
            lock.lock();
        }
        // D-Bus signals (a bubble closed) queue up here; handle them now.
        lock.unlock();
        while (g_main_context_iteration(context_, FALSE)) {
        }
        lock.lock();
    }
    pending_.clear();
    idle_.notify_all();
    lock.unlock();

    if (glib.current) {
        g_object_unref(glib.current);
        glib.current = nullptr;
    }
    notify_uninit();
    lock.lock();
    GDBusConnection* bus = std::exchange(connection_, nullptr);
    lock.unlock();
    if (bus) {
        if (filter) {
            {
                std::lock_guard link(watch->mu);
                watch->notifier = nullptr;
            }
            g_dbus_connection_remove_filter(bus, filter);
        }
        g_object_unref(bus);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
}

void Notifier::showOne(Glib& glib, const Item& item) {
    if (!notify_is_initted()) notify_init(options_.appName.c_str());
    // The same title and body again (one page sent as several copies) reuses
    // the notification, so its id goes out as replaces_id: one bubble.
    if (!glib.current || item.title != glib.currentTitle || item.body != glib.currentBody) {
        if (glib.current) g_object_unref(glib.current);
        glib.current = notify_notification_new(item.title.c_str(), item.body.c_str(), nullptr);
        if (glib.image) notify_notification_set_hint(glib.current, "image-data", glib.image);
        glib.currentTitle = item.title;
        glib.currentBody = item.body;
    }
    GError* error = nullptr;
    const bool shown = notify_notification_show(glib.current, &error);
    g_clear_error(&error);
    std::lock_guard lock(mu_);
    ++(shown ? counts_.shown : counts_.failed);
}

DesktopNotifier makeDesktopNotifier(const AppMetadata& metadata,
                                    std::span<const std::uint8_t> iconPng) {
    NotifierOptions options;
    if (!metadata.name.empty()) options.appName = metadata.name;
    const auto png = iconPng.empty() ? metadata.icon : iconPng;
    options.iconPng.assign(png.begin(), png.end());
    auto notifier = std::make_shared<Notifier>(std::move(options));
    return DesktopNotifier{
        [notifier](const std::string& title, const std::string& body) {
            notifier->notify(title, body);
        },
        [notifier](std::chrono::milliseconds patience) { return notifier->waitSent(patience); }};
}

}  // namespace talvik::console
