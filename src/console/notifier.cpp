// Desktop notifications over D-Bus on a worker thread of their own.
//
// The worker talks to the notification server with GDBus directly, over a
// private connection: it has to follow the server's name from owner to owner
// (a daemon restarted or replaced), read each new owner's capabilities, hear
// the bubbles' actions, and reconnect after the session bus itself went away.
// libnotify keeps one proxy on the process's shared session connection for
// the whole run, which GLib never reopens once closed, so it could do none of
// the last.
//
// The worker runs its own GLib main context: notify() wakes it, every call's
// reply and every signal is dispatched there, and it sleeps there while the
// burst window is full or a reconnection is due.
#include "console/notifier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "base/untrusted_text.h"

namespace talvik::console {

namespace {

template <class T>
struct GUnref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

}  // namespace

std::optional<IconImage> scaledIcon(std::span<const std::uint8_t> png, int maxSide) {
    if (png.empty() || maxSide < 1) return std::nullopt;
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return std::nullopt;
    // The PNG loader reports no error for a cut file: it leaves the rows it
    // never got undrawn, so the rows drawn are counted.
    int rowsDrawn = 0;
    g_signal_connect(loader.get(), "area-updated",
                     G_CALLBACK(+[](GdkPixbufLoader*, int, int y, int, int h, gpointer data) {
                         int& bottom = *static_cast<int*>(data);
                         bottom = std::max(bottom, y + h);
                     }),
                     &rowsDrawn);
    bool ok = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;  // closed in any case
    GdkPixbuf* decoded = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!decoded || rowsDrawn < gdk_pixbuf_get_height(decoded)) return std::nullopt;
    // RGBA, 8 bits a sample, whatever the file held.
    GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!pixbuf) return std::nullopt;
    const int width = gdk_pixbuf_get_width(pixbuf.get());
    const int height = gdk_pixbuf_get_height(pixbuf.get());
    const int longer = std::max(width, height);
    if (width < 1 || height < 1) return std::nullopt;
    if (longer > maxSide) {
        const int w = std::max(1, static_cast<int>(std::int64_t(width) * maxSide / longer));
        const int h = std::max(1, static_cast<int>(std::int64_t(height) * maxSide / longer));
        // gdk-pixbuf weighs colour by alpha, so transparent edges do not bleed
        // their colour into the picture.
        pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), w, h, GDK_INTERP_HYPER));
        if (!pixbuf) return std::nullopt;
    }
    if (gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
        return std::nullopt;
    }
    IconImage icon;
    icon.width = gdk_pixbuf_get_width(pixbuf.get());
    icon.height = gdk_pixbuf_get_height(pixbuf.get());
    const std::size_t row = std::size_t(icon.width) * 4;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    icon.rgba.resize(row * icon.height);
    for (int y = 0; y < icon.height; ++y) {
        std::copy_n(pixels + std::size_t(y) * stride, row, icon.rgba.begin() + row * y);
    }
    return icon;
}

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";

// The bubbles remembered for replacing and closing; a flood of distinct
// pages forgets the oldest (their bubbles stay until the user closes them).
constexpr std::size_t kMaxBubbles = 64;
constexpr guchar kUrgencyCritical = 2;
// How long a closing notifier lets the call in flight finish on its own.
constexpr std::chrono::milliseconds kShutdownGrace{1000};

GVariant* imageHint(const IconImage& icon) {
    GVariant* data =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
    // (width, height, rowstride, has alpha, bits per sample, channels, data)
    return g_variant_ref_sink(
        g_variant_new("(iiibii@ay)", icon.width, icon.height, icon.width * 4, TRUE, 8, 4, data));
}

gboolean removeSource(gpointer) { return G_SOURCE_REMOVE; }

// The unique name that received a call is gone: the server the call was
// meant for has left the bus, and never saw it.
bool serverGone(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

}  // namespace


// Everything the worker thread owns: the connection, the server it talks
// to, and the bubbles shown there.
struct Notifier::Worker {
    struct Bubble {
        std::string title, body;  // the page, without the count of others
        guint32 id = 0;
    };

    Notifier& n;
    GVariant* image = nullptr;  // the "image-data" hint, built once
    GDBusConnection* bus = nullptr;
    bool lost = false;  // the connection closed under us
    gulong closedHandler = 0;
    guint subscriptions[3] = {};
    std::string owner;  // the server's unique name; empty until found
    bool markup = false;
    bool actions = false;
    std::vector<Bubble> bubbles;  // shown by this owner, oldest first
    std::chrono::steady_clock::time_point nextAttempt{};
    std::chrono::milliseconds backoff;

    explicit Worker(Notifier& notifier) : n(notifier), backoff(notifier.options_.reconnectFirst) {}
    ~Worker() {
        disconnect();
        for (Signal& s : signals) g_variant_unref(s.parameters);
        if (image) g_variant_unref(image);
    }

    // One method call, answered or failed, dispatching signals meanwhile.
    GVariant* call(const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* replyType,
                   GError** error) {
        struct Reply {
            GVariant* value = nullptr;
            GError* error = nullptr;
            bool done = false;
        } reply;
        g_dbus_connection_call(
            bus, destination, path, interface, method, parameters, replyType,
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(n.options_.callTimeout.count()),
            n.cancellable_,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &r->error);
                r->done = true;
            },
            &reply);
        while (!reply.done) g_main_context_iteration(n.context_, TRUE);
        if (reply.error) g_propagate_error(error, reply.error);
        return reply.value;
    }

    static void onClosed(GDBusConnection*, gboolean, GError*, gpointer self) {
        static_cast<Worker*>(self)->lost = true;
    }

    // Signals are kept for the worker's loop: one may come in the same
    // dispatch as the reply that tells the bubble's id, before it is known.
    struct Signal {
        std::string sender, member;
        GVariant* parameters;
    };
    std::vector<Signal> signals;

    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar* member, GVariant* parameters, gpointer self) {
        static_cast<Worker*>(self)->signals.push_back(
            Signal{sender ? sender : "", member, g_variant_ref(parameters)});
    }

    void handleSignals() {
        for (Signal& s : std::exchange(signals, {})) {
            signal(s.sender, s.member, s.parameters);
            g_variant_unref(s.parameters);
        }
    }

    void signal(const std::string& sender, std::string_view member, GVariant* parameters) {
        if (member == "NameOwnerChanged") {
            const gchar *name = nullptr, *was = nullptr, *now = nullptr;
            g_variant_get(parameters, "(&s&s&s)", &name, &was, &now);
            // The server we know has gone or handed its name on: its bubbles
            // went with it, and the next page finds the new one.
            if (!owner.empty() && owner == was && owner != now) forgetServer();
            return;
        }
        if (owner.empty() || sender != owner) return;  // only our server speaks for its bubbles
        if (member == "ActionInvoked" &&
            g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            // A bubble of ours: one that closeAll() has closed cannot act on a
            // later alert.
            if (findId(id) && n.options_.onAction) n.options_.onAction(action);
        } else if (member == "NotificationClosed" &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0, reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            std::erase_if(bubbles, [id](const Bubble& b) { return b.id == id; });
        }
    }

    bool findId(guint32 id) const {
        return std::any_of(bubbles.begin(), bubbles.end(),
                           [id](const Bubble& b) { return b.id == id; });
    }

    void forgetServer() {
        owner.clear();
        bubbles.clear();
        markup = actions = false;
    }

    bool connect() {
        std::string address;
        if (n.options_.busAddress) {
            address = n.options_.busAddress();
        } else if (gchar* session =
                       g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, n.cancellable_, nullptr)) {
            address = session;
            g_free(session);
        }
        if (address.empty()) return false;
        // A connection of our own: closing it (to stop, or because the bus
        // went) touches nothing else in the process.
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, n.cancellable_, nullptr);
        if (!bus) return false;
        lost = false;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        closedHandler = g_signal_connect(bus, "closed", G_CALLBACK(onClosed), this);
        subscriptions[0] = g_dbus_connection_signal_subscribe(
            bus, kBusName, kBusName, "NameOwnerChanged", kBusPath, kName,
            G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
        // Any sender: signal() keeps only the current owner's.
        subscriptions[1] = g_dbus_connection_signal_subscribe(
            bus, nullptr, kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            onSignal, this, nullptr);
        subscriptions[2] = g_dbus_connection_signal_subscribe(
            bus, nullptr, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            onSignal, this, nullptr);
        std::lock_guard lock(n.mu_);
        ++n.counts_.connections;
        return true;
    }

    void disconnect() {
        forgetServer();
        if (!bus) return;
        for (guint& s : subscriptions) {
            if (s) g_dbus_connection_signal_unsubscribe(bus, std::exchange(s, 0));
        }
        g_signal_handler_disconnect(bus, std::exchange(closedHandler, 0));
        if (!lost) g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        g_object_unref(std::exchange(bus, nullptr));
    }

    // Connects when a (re)connection is due; drops a connection that closed.
    void keepConnected() {
        const auto now = std::chrono::steady_clock::now();
        if (bus && lost) {
            disconnect();
            nextAttempt = now + backoff;
        }
        if (bus || now < nextAttempt) return;
        if (connect()) {
            backoff = n.options_.reconnectFirst;
            findServer();  // now, so the first page does not wait for it
        } else {
            nextAttempt = now + backoff;
            backoff = std::min(backoff * 2, n.options_.reconnectLongest);
        }
    }

    // Finds the server's current owner (starting it if the bus can) and reads
    // its capabilities: once per owner.
    bool findServer() {
        if (!owner.empty()) return true;
        if (!bus) return false;
        std::string found = nameOwner();
        if (found.empty()) {
            GVariant* started =
                call(kBusName, kBusPath, kBusName, "StartServiceByName",
                     g_variant_new("(su)", kName, 0u), G_VARIANT_TYPE("(u)"), nullptr);
            if (!started) return false;
            g_variant_unref(started);
            found = nameOwner();
            if (found.empty()) return false;
        }
        GVariant* caps = call(found.c_str(), kPath, kName, "GetCapabilities", nullptr,
                              G_VARIANT_TYPE("(as)"), nullptr);
        if (!caps) return false;
        GVariantIter* iter = nullptr;
        const gchar* cap = nullptr;
        bool hasMarkup = false, hasActions = false;
        g_variant_get(caps, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &cap)) {
            hasMarkup = hasMarkup || g_str_equal(cap, "body-markup");
            hasActions = hasActions || g_str_equal(cap, "actions");
        }
        g_variant_iter_free(iter);
        g_variant_unref(caps);
        owner = found;
        markup = hasMarkup;
        actions = hasActions;
        return true;
    }

    std::string nameOwner() {
        GVariant* reply = call(kBusName, kBusPath, kBusName, "GetNameOwner",
                               g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"), nullptr);
        if (!reply) return {};
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s)", &name);
        std::string out = name;
        g_variant_unref(reply);
        return out;
    }

    GVariant* notifyParameters(const Item& item, guint32 replaces) const {
        const std::string title = base::notificationText(item.title);
        std::string body = base::notificationText(
            item.body, markup ? base::ServerReads::markup : base::ServerReads::text);
        if (item.more > 0) body += "\n+" + std::to_string(item.more) + " MORE";
        GVariantBuilder actionList;
        g_variant_builder_init(&actionList, G_VARIANT_TYPE("as"));
        if (actions) {
            for (const char* s : {kDefaultAction.data(), "SHOW", kAckAction.data(), "ACK"}) {
                g_variant_builder_add(&actionList, "s", s);
            }
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyCritical));
        g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
        if (!n.options_.desktopEntry.empty()) {
            g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                                  g_variant_new_string(n.options_.desktopEntry.c_str()));
        }
        g_variant_builder_add(&hints, "{sv}", "sender-pid",
                              g_variant_new_int64(static_cast<gint64>(getpid())));
        if (image) g_variant_builder_add(&hints, "{sv}", "image-data", image);
        // The title is never read as markup; 0: the bubble never expires.
        return g_variant_new("(susssasa{sv}i)", n.options_.appName.c_str(), replaces, "",
                             title.c_str(), body.c_str(), &actionList, &hints, 0);
    }

    enum class Outcome { Shown, Failed, Disconnected };

    Outcome show(const Item& item) {
        // A server gone mid-way is looked up again and tried once more: it
        // never saw the call, so the bubble cannot show twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!findServer()) break;
            auto known = std::find_if(bubbles.begin(), bubbles.end(), [&](const Bubble& b) {
                return b.title == item.title && b.body == item.body;
            });
            const guint32 replaces = known == bubbles.end() ? 0 : known->id;
            GError* error = nullptr;
            GVariant* reply = call(owner.c_str(), kPath, kName, "Notify",
                                   notifyParameters(item, replaces), G_VARIANT_TYPE("(u)"), &error);
            if (reply) {
                guint32 id = 0;
                g_variant_get(reply, "(u)", &id);
                g_variant_unref(reply);
                remember(item, replaces, id);
                return Outcome::Shown;
            }
            const bool gone = serverGone(error);
            g_error_free(error);
            if (!gone) break;
            forgetServer();
        }
        // The bus went under the call: the page waits for the next bus.
        if (bus && g_dbus_connection_is_closed(bus)) {
            lost = true;
            return Outcome::Disconnected;
        }
        return Outcome::Failed;
    }

    void remember(const Item& item, guint32 replaced, guint32 id) {
        // Signals dispatched during the call may have forgotten the bubble.
        std::erase_if(bubbles, [&](const Bubble& b) {
            return (replaced && b.id == replaced) || (b.title == item.title && b.body == item.body);
        });
        bubbles.push_back(Bubble{item.title, item.body, id});
        if (bubbles.size() > kMaxBubbles) bubbles.erase(bubbles.begin());
    }

    void closeAll() {
        if (bus && !owner.empty()) {
            for (const Bubble& b : bubbles) {
                // No reply wanted: a hung server cannot hold up the worker.
                g_dbus_connection_call(bus, owner.c_str(), kPath, kName, "CloseNotification",
                                       g_variant_new("(u)", b.id), nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            }
        }
        bubbles.clear();
    }

    // Lets what was written leave before the connection goes, for at most
    // the grace period.
    void flushBriefly() {
        if (!bus || lost) return;
        bool done = false;
        g_dbus_connection_flush(
            bus, nullptr,
            [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
            &done);
        GSource* timer = g_timeout_source_new(static_cast<guint>(kShutdownGrace.count()));
        bool late = false;
        g_source_set_callback(
            timer,
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(timer, n.context_);
        while (!done && !late) g_main_context_iteration(n.context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        // A flush still under way completes into `done` on this stack: let it.
        while (!done && g_main_context_iteration(n.context_, FALSE)) {
        }
    }
};

Notifier::Notifier(NotifierOptions options)
    : options_(std::move(options)),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()) {
    worker_ = std::thread([this] { run(); });
}

Notifier::~Notifier() {
    {
        std::unique_lock lock(mu_);
        stop_ = true;
        wake();
        // A call to a server that does not answer would hold the join for the
        // call's timeout: past a short grace it is cancelled.
        idle_.wait_for(lock, kShutdownGrace, [this] { return !inFlight_; });
    }
    g_cancellable_cancel(cancellable_);
    wake();
    worker_.join();
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void Notifier::fold(Item& into, const Item& dropped) {
    // Copies of one page count once.
    const bool samePage = into.title == dropped.title && into.body == dropped.body;
    into.more += dropped.more + (samePage ? 0 : 1);
}

void Notifier::notify(std::string_view title, std::string_view body) {
    // Kept as they came: the worker makes them safe to send once the
    // server's capabilities say whether it reads body markup.
    Item item{std::string(title), std::string(body)};
    bool wasEmpty = false;
    {
        std::lock_guard lock(mu_);
        if (stop_) return;
        if (pending_.size() >= std::max<std::size_t>(options_.pendingLimit, 1)) {
            fold(item, pending_.front());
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

void Notifier::closeAll() {
    {
        std::lock_guard lock(mu_);
        if (stop_) return;
        closeRequested_ = true;
    }
    wake();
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

void Notifier::run() {
    pthread_setname_np(pthread_self(), "talvik-notify");
    g_main_context_push_thread_default(context_);
    {
        Worker worker(*this);
        if (auto icon = scaledIcon(options_.iconPng, options_.iconSide)) {
            worker.image = imageHint(*icon);
        }

        const std::size_t burst = std::max<std::size_t>(options_.burst, 1);
        std::unique_lock lock(mu_);
        while (!stop_) {
            // Connecting (and finding the server) counts as a call in flight:
            // waitIdle() covers it, and the destructor cuts it short.
            inFlight_ = !worker.bus;
            lock.unlock();
            worker.keepConnected();
            lock.lock();
            inFlight_ = false;
            if (stop_) break;
            if (closeRequested_) {
                closeRequested_ = false;
                lock.unlock();
                worker.closeAll();
                lock.lock();
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            while (!recentCalls_.empty() && now - recentCalls_.front() >= options_.burstWindow) {
                recentCalls_.pop_front();
            }
            GSource* timer = nullptr;
            if (!pending_.empty() && worker.bus && recentCalls_.size() < burst) {
                Item item = std::move(pending_.front());
                pending_.pop_front();
                recentCalls_.push_back(now);
                inFlight_ = true;
                lock.unlock();
                const Worker::Outcome outcome = worker.show(item);
                lock.lock();
                if (outcome == Worker::Outcome::Disconnected) {
                    if (!stop_) pending_.push_front(std::move(item));
                } else {
                    ++(outcome == Worker::Outcome::Shown ? counts_.shown : counts_.failed);
                }
                inFlight_ = false;
                idle_.notify_all();
            } else {
                std::optional<std::chrono::steady_clock::time_point> until;
                if (!pending_.empty() && worker.bus) {
                    // The window is full: keep only the newest, standing for
                    // the others, and sleep until the oldest call leaves it.
                    for (auto it = pending_.begin(); it + 1 != pending_.end(); ++it) {
                        fold(pending_.back(), *it);
                    }
                    counts_.coalesced += pending_.size() - 1;
                    pending_.erase(pending_.begin(), pending_.end() - 1);
                    until = recentCalls_.front() + options_.burstWindow;
                } else if (!worker.bus) {
                    until = worker.nextAttempt;
                }
                if (pending_.empty()) idle_.notify_all();
                if (until) {
                    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now);
                    timer = g_timeout_source_new(
                        static_cast<guint>(std::max<std::int64_t>(ms.count(), 1)));
                    g_source_set_callback(timer, removeSource, nullptr, nullptr);
                    g_source_attach(timer, context_);
                }
                lock.unlock();
                g_main_context_iteration(context_, TRUE);
                if (timer) {
                    g_source_destroy(timer);
                    g_source_unref(timer);
                }
                lock.lock();
            }
            // Signals (an action, a bubble closed, the server gone) queue up
            // here; handle them now.
            lock.unlock();
            while (g_main_context_iteration(context_, FALSE)) {
            }
            worker.handleSignals();
            lock.lock();
        }
        pending_.clear();
        inFlight_ = false;
        idle_.notify_all();
        lock.unlock();
        worker.flushBriefly();
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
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
        [notifier](std::chrono::milliseconds patience) { return notifier->waitIdle(patience); },
        [notifier] { notifier->closeAll(); }};
}

}  // namespace talvik::console
