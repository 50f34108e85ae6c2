// The notifier's side of D-Bus: a connection of its own to the bus, the
// notification server on it (followed from owner to owner), and the two
// bubbles the policy allows there.
//
// GDBus directly rather than libnotify: libnotify sends through the
// process's shared session connection, which GLib hands out again closed,
// for good, once its bus went (the application holds it), so a station that
// outlives its bus would never notify again. A private connection is simply
// made anew with the next page.
#include "console/notification_link.h"

#include <gio/gio.h>
#include <unistd.h>

#include <utility>

#include "base/translation.h"
#include "console/app.h"

namespace talvik::console {

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kBusPath[] = "/org/freedesktop/DBus";
constexpr guchar kUrgencyNormal = 1;
constexpr guchar kUrgencyCritical = 2;
// The label of a page bubble's default action, where a server shows it as a
// button; ACK keeps its fixed word.
constexpr const char* kShowLabel = N_("SHOW");
// Signals waiting between two of the worker's turns; more are dropped.
constexpr std::size_t kMaxSignals = 256;

GVariant* imageHint(const IconImage& icon) {
    GVariant* data =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
    // (width, height, rowstride, has alpha, bits per sample, channels, data)
    return g_variant_ref_sink(
        g_variant_new("(iiibii@ay)", icon.width, icon.height, icon.width * 4, TRUE, 8, 4, data));
}

// The unique name that received a call is gone: the server the call was
// meant for has left the bus, and never saw it.
bool serverGone(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

}  // namespace

struct NotificationLink::Impl {
    const NotifierOptions& options;
    GMainContext* context;
    GCancellable* cancellable;
    Events events;
    GVariant* image = nullptr;  // the "image-data" hint, built once
    GDBusConnection* bus = nullptr;
    guint subscriptions[3] = {};
    std::string owner;  // the server's unique name; empty until found
    guint32 ids[2] = {};  // by BubbleKind; 0: none
    bool lookAgain = false;  // a new server took the name: read it between calls
    bool closeByExpiry = false;  // the server leaves closed bubbles on screen

    Impl(const NotifierOptions& o, GMainContext* c, GCancellable* k, Events e)
        : options(o), context(c), cancellable(k), events(std::move(e)) {}
    ~Impl() {
        disconnect();
        for (Signal& s : signals) g_variant_unref(s.parameters);
        if (image) g_variant_unref(image);
    }

    guint32& id(BubbleKind kind) { return ids[static_cast<int>(kind)]; }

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
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options.callTimeout.count()),
            cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* r = static_cast<Reply*>(data);
                r->value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &r->error);
                r->done = true;
            },
            &reply);
        while (!reply.done) g_main_context_iteration(context, TRUE);
        if (reply.error) g_propagate_error(error, reply.error);
        return reply.value;
    }

    // Signals wait for the worker: one may come in the same dispatch as the
    // reply that tells the bubble's id, before it is known.
    struct Signal {
        std::string sender, member;
        GVariant* parameters;
    };
    std::vector<Signal> signals;

    static void onSignal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                         const gchar* member, GVariant* parameters, gpointer self) {
        auto& queue = static_cast<Impl*>(self)->signals;
        // Bounded: a peer on the bus cannot grow it.
        if (queue.size() >= kMaxSignals) return;
        queue.push_back(Signal{sender ? sender : "", member, g_variant_ref(parameters)});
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
            // Our server went or handed its name on: its bubbles went with
            // it. A new owner is read at once, so the page on show reaches it.
            if (!owner.empty() && owner == was) forgetServer();
            lookAgain = owner.empty() && *now;
            return;
        }
        if (owner.empty() || sender != owner) return;  // only our server speaks for its bubbles
        guint32 id = 0;
        if (member == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            // Only the page on show acts: a bubble closed at ACK that a
            // server left on screen cannot end a later alert.
            if (id && id == this->id(BubbleKind::Page)) events.action(action);
        } else if (member == "NotificationClosed" &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            for (const BubbleKind kind : {BubbleKind::Page, BubbleKind::Notice}) {
                if (!id || id != this->id(kind)) continue;
                this->id(kind) = 0;
                events.closedByServer(kind);
            }
        }
    }

    void forgetServer() {
        owner.clear();
        ids[0] = ids[1] = 0;
    }

    bool connected() const { return bus && !g_dbus_connection_is_closed(bus); }

    bool connect() {
        std::string address;
        if (options.busAddress) {
            address = options.busAddress();
        } else if (gchar* session =
                       g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, nullptr)) {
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
            nullptr, cancellable, nullptr);
        if (!bus) return false;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        subscriptions[0] = g_dbus_connection_signal_subscribe(
            bus, kBusName, kBusName, "NameOwnerChanged", kBusPath, kName,
            G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr);
        // Any sender: signal() keeps only the current owner's.
        int i = 1;
        for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
            subscriptions[i++] = g_dbus_connection_signal_subscribe(
                bus, nullptr, kName, member, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                this, nullptr);
        }
        events.connected();
        return true;
    }

    void disconnect() {
        forgetServer();
        if (!bus) return;
        for (guint& s : subscriptions) {
            if (s) g_dbus_connection_signal_unsubscribe(bus, std::exchange(s, 0));
        }
        if (!g_dbus_connection_is_closed(bus)) {
            g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
        }
        g_object_unref(std::exchange(bus, nullptr));
    }

    // A connection to a bus with a notification server on it, made or found
    // again if need be; false when there is none.
    bool ready() {
        if (bus && !connected()) disconnect();  // the bus went: try the next one
        if (!bus && !connect()) return false;
        return !owner.empty() || findServer();
    }

    // Finds the server's current owner (starting it if the bus can), reads
    // its capabilities, and tells the policy a new server is there.
    bool findServer() {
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
        GVariant* reply = call(found.c_str(), kPath, kName, "GetCapabilities", nullptr,
                               G_VARIANT_TYPE("(as)"), nullptr);
        if (!reply) return false;
        GVariantIter* iter = nullptr;
        const gchar* cap = nullptr;
        std::vector<std::string> capabilities;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &cap)) capabilities.emplace_back(cap);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        forgetServer();
        owner = found;
        const std::string name = serverName(found);
        closeByExpiry = name == "Notification Daemon";
        events.serverFound(serverCaps(capabilities, name));
        return true;
    }

    std::string serverName(const std::string& server) {
        GVariant* reply = call(server.c_str(), kPath, kName, "GetServerInformation", nullptr,
                               G_VARIANT_TYPE("(ssss)"), nullptr);
        if (!reply) return {};
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
        std::string out = name;
        g_variant_unref(reply);
        return out;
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

    GVariant* notifyParameters(const BubbleStep& step) const {
        const bool page = step.kind == BubbleKind::Page;
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        if (step.actions) {
            const std::string show = base::tr(kShowLabel);
            for (const char* s : {kDefaultAction.data(), show.c_str(), kAckAction.data(),
                                  kAckAction.data()}) {
                g_variant_builder_add(&actions, "s", s);
            }
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        const auto hint = [&](const char* key, GVariant* value) {
            g_variant_builder_add(&hints, "{sv}", key, value);
        };
        hint("urgency", g_variant_new_byte(page ? kUrgencyCritical : kUrgencyNormal));
        if (page) hint("category", g_variant_new_string("im.received"));
        // No "resident" hint: GNOME 43 then lists the page but shows no
        // banner for it while the window is there, and the banner is what
        // carries the page on Wayland.
        if (!options.desktopEntry.empty()) {
            hint("desktop-entry", g_variant_new_string(options.desktopEntry.c_str()));
        }
        hint("sender-pid", g_variant_new_int64(static_cast<gint64>(getpid())));
        if (image) hint("image-data", image);
        // A page never expires; a notice as the server likes.
        return g_variant_new("(susssasa{sv}i)", options.appName.c_str(), 0u, "",
                             step.title.c_str(), step.body.c_str(), &actions, &hints,
                             page ? 0 : -1);
    }

    NotificationLink::Shown show(const BubbleStep& step) {
        GError* error = nullptr;
        GVariant* reply = call(owner.c_str(), kPath, kName, "Notify", notifyParameters(step),
                               G_VARIANT_TYPE("(u)"), &error);
        if (!reply) {
            const bool gone = serverGone(error);
            g_error_free(error);
            return gone ? NotificationLink::Shown::ServerGone : NotificationLink::Shown::Failed;
        }
        g_variant_get(reply, "(u)", &id(step.kind));
        g_variant_unref(reply);
        handleSignals();  // the new bubble's id is known now
        return NotificationLink::Shown::Yes;
    }

    void close(BubbleKind kind) {
        const guint32 shown = std::exchange(id(kind), 0);
        if (!shown || !connected() || owner.empty()) return;
        // No reply wanted: a hung server cannot hold up the worker.
        const auto send = [&](const char* method, GVariant* parameters) {
            g_dbus_connection_call(bus, owner.c_str(), kPath, kName, method, parameters, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        };
        // Debian's notification-daemon (3.20) forgets a bubble closed by
        // CloseNotification but leaves it on screen for good; one that
        // expires goes. So it is first replaced by an empty one that expires
        // at once.
        if (closeByExpiry) {
            GVariantBuilder hints;
            g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kUrgencyNormal));
            send("Notify", g_variant_new("(susssasa{sv}i)", options.appName.c_str(), shown, "",
                                         " ", "", nullptr, &hints, 1));
        }
        send("CloseNotification", g_variant_new("(u)", shown));
    }
};

NotificationLink::NotificationLink(const NotifierOptions& options, GMainContext* context,
                                   GCancellable* cancellable, Events events)
    : impl_(new Impl(options, context, cancellable, std::move(events))) {
    if (auto icon = scaledIcon(options.iconPng, options.iconSide)) impl_->image = imageHint(*icon);
}

NotificationLink::~NotificationLink() = default;

bool NotificationLink::ready() {
    const bool ok = impl_->ready();
    impl_->handleSignals();
    return ok;
}

bool NotificationLink::connected() const { return impl_->connected(); }

void NotificationLink::serverLeft() {
    impl_->forgetServer();
    if (impl_->connected()) impl_->findServer();
}

bool NotificationLink::lookAgain() {
    if (!std::exchange(impl_->lookAgain, false) || !impl_->connected()) return false;
    impl_->findServer();
    return true;
}

NotificationLink::Shown NotificationLink::show(const BubbleStep& step) {
    return impl_->owner.empty() ? Shown::Failed : impl_->show(step);
}

void NotificationLink::close(BubbleKind kind) { impl_->close(kind); }

void NotificationLink::handleSignals() { impl_->handleSignals(); }

void NotificationLink::ImplDelete::operator()(Impl* impl) const { delete impl; }

}  // namespace talvik::console
