// The recording notification server: GTestDBus owns the private bus, and a
// GDBus object on a connection and thread of its own plays the daemon.
#include "support/notification_recorder.h"

#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace talvik::testing {

// Counts calls from every run of the server: stop() and start() clear the open bubbles but leave
// calls alone. Compare NotificationCall::server to tell one run from another.
std::size_t NotificationLog::count(std::string_view method) const {
    return static_cast<std::size_t>(std::count_if(
        calls.begin(), calls.end(), [&](const NotificationCall& c) { return c.method == method; }));
}

// The result holds copies in order of arrival, so it stays valid whatever happens to the log
// afterwards.
std::vector<NotificationCall> NotificationLog::only(std::string_view method) const {
    std::vector<NotificationCall> out;
    for (const auto& c : calls) {
        if (c.method == method) out.push_back(c);
    }
    return out;
}

// One pass from left to right, and what was written out is never read again. So "&amp;lt;" becomes
// "&lt;": the first five characters give '&', then "lt;" is copied as it stands, and no '<'
// appears.
std::string renderBody(std::string_view body, BodyRendering rendering) {
    if (rendering == BodyRendering::Literal) return std::string(body);
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    static const std::string_view kTags[] = {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>"};
    std::string out;
    std::size_t i = 0;
    while (i < body.size()) {
        const std::string_view rest = body.substr(i);
        bool matched = false;
        for (const auto& [entity, c] : kEntities) {
            if (rest.starts_with(entity)) {
                out += c;
                i += entity.size();
                matched = true;
                break;
            }
        }
        // A matched tag is skipped and adds nothing to the output. The match is exact, so "<B>" or
        // "<b >" falls through to the last line of the loop and shows as text.
        for (const auto tag : kTags) {
            if (!matched && rest.starts_with(tag)) {
                i += tag.size();
                matched = true;
            }
        }
        if (!matched) out += body[i++];  // any other & or < shows as written
    }
    return out;
}

namespace {

constexpr char kName[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// GDBus checks incoming calls against this description before handle() sees them, so handle() can
// unpack arguments with fixed format strings. Change a signature here and the matching format
// string there together.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Picks the text form by the value's type, never by the key. Types without a branch go through
// GLib's printer with type annotations, so an unsigned 5 reads "uint32 5" while a byte 5 reads
// "5".
std::string hintText(const char* key, GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) return std::to_string(g_variant_get_byte(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return std::to_string(g_variant_get_int32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return std::to_string(g_variant_get_int64(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        return g_variant_get_boolean(value) ? "true" : "false";
    }
    // The pixels are reduced to their size, which keeps the log small and easy to compare. A 2 by
    // 2 image with four 8-bit channels and no padding reads "2x2 stride 8 alpha true bits 8
    // channels 4 bytes 16".
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
        gint32 width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        gboolean alpha = FALSE;
        GVariant* data = nullptr;
        g_variant_get(value, "(iiibii@ay)", &width, &height, &stride, &alpha, &bits, &channels,
                      &data);
        const std::size_t bytes = g_variant_get_size(data);
        g_variant_unref(data);
        return std::to_string(width) + "x" + std::to_string(height) + " stride " +
               std::to_string(stride) + " alpha " + (alpha ? "true" : "false") + " bits " +
               std::to_string(bits) + " channels " + std::to_string(channels) + " bytes " +
               std::to_string(bytes);
    }
    (void)key;
    gchar* printed = g_variant_print(value, TRUE);
    std::string out = printed;
    g_free(printed);
    return out;
}

}  // namespace

// Shared with the functions busAddressSource() hands out, so it can outlive the recorder. By then
// the recorder's destructor has joined the thread, and only memory is left to free.
struct NotificationRecorder::State {
    // Guards the log, address, hang, serverRun, owned and options, which the test thread and the
    // server thread both use. Blocking D-Bus calls and signals are made without it.
    mutable std::mutex mu;
    mutable std::condition_variable changed;
    NotificationLog log;
    std::string address;
    bool hang = false;
    // Stays 0 until a server first gets as far as registering its object; ok() reads 0 as no
    // server to check.
    int serverRun = 0;
    bool owned = false;
    NotificationServerOptions options;

    // The server thread's own; touched only there (or before it starts).
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    // Starts at 1, so a Notify with replacesId 0 matches no open bubble and takes a new id.
    std::uint32_t nextId = 1;
    std::vector<std::pair<GDBusMethodInvocation*, std::uint32_t>> held;  // hung Notify calls
    std::thread thread;

    // The test thread's.
    GTestDBus* bus = nullptr;

    ~State() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
        if (info) g_dbus_node_info_unref(info);
    }

    // Runs fn on the server thread and waits for it. The job goes through a
    // queue under a lock of ours, not through GLib's, so the thread
    // sanitizer sees the hand-over.
    struct Job {
        // Holds fn by reference and lives on the stack of onThread(), which is sound only because
        // onThread() does not return before done is set.
        explicit Job(const std::function<void()>& f) : fn(f) {}
        const std::function<void()>& fn;
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    std::mutex jobsMu;
    std::vector<Job*> jobs;

    // Never call this while holding mu: the jobs take mu themselves, and both threads would then
    // wait for ever. A job queued before the loop has started simply runs once it does.
    void onThread(const std::function<void()>& fn) {
        Job job(fn);
        {
            std::lock_guard lock(jobsMu);
            jobs.push_back(&job);
        }
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                static_cast<State*>(data)->runJobs();
                return G_SOURCE_REMOVE;
            },
            this);
        std::unique_lock lock(job.mu);
        job.cv.wait(lock, [&] { return job.done; });
    }

    // Drains the whole queue, so one wake-up may run jobs queued by several callers and a later
    // wake-up may find nothing to do. The queue lock is released before a job runs, so others can
    // queue meanwhile.
    void runJobs() {
        for (;;) {
            Job* job = nullptr;
            {
                std::lock_guard lock(jobsMu);
                if (jobs.empty()) return;
                job = jobs.front();
                jobs.erase(jobs.begin());
            }
            job->fn();
            std::lock_guard lock(job->mu);
            job->done = true;
            // Notified with job->mu still held: the job sits on the waiter's stack and may be gone
            // as soon as the waiter can see done.
            job->cv.notify_all();
        }
    }

    // Stamps the run and the time under the same lock that appends, so calls stay in the order
    // they were recorded. The notify makes waitFor() and waitForCall() look again.
    void record(NotificationCall call) {
        std::lock_guard lock(mu);
        call.server = serverRun;
        call.arrived = std::chrono::steady_clock::now();
        log.calls.push_back(std::move(call));
        changed.notify_all();
    }

    // With no destination the signal is broadcast to every connection that listens for it. The
    // floating parameters are consumed by the call, so callers do not free them.
    void emit(const char* signal, GVariant* parameters) {
        g_dbus_connection_emit_signal(connection, nullptr, kPath, kName, signal, parameters,
                                      nullptr);
    }

    static void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<State*>(data)->handle(method, parameters, invocation);
    }

    // Runs on the server thread. The known methods are recorded before they are answered, so a
    // client that has its reply can count on finding the call in the log.
    void handle(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        NotificationCall call;
        call.method = std::string(method);
        if (method == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            GVariantIter* actions = nullptr;
            GVariantIter* hints = nullptr;
            // The '&' in the format borrows the strings from parameters, so they are copied into
            // call and not freed. The two iterators are allocated and must be freed.
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &call.replacesId, &icon,
                          &summary, &body, &actions, &hints, &call.expireTimeout);
            call.appName = app;
            call.appIcon = icon;
            call.summary = summary;
            call.body = body;
            const gchar* action = nullptr;
            while (g_variant_iter_loop(actions, "&s", &action)) call.actions.push_back(action);
            g_variant_iter_free(actions);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            // The loop releases the previous value at each step, so the body must neither unref it
            // nor keep it. If a key comes twice, the later value wins.
            while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
                call.hints[key] = hintText(key, value);
            }
            g_variant_iter_free(hints);
            bool hung = false;
            {
                // Choosing the id, opening the bubble and reading hang happen under one lock. With
                // bubbles 1 and 2 open, replacesId 2 keeps id 2, while replacesId 7 is unknown and
                // gets id 3.
                std::lock_guard lock(mu);
                // A bubble still open is replaced; any other id is a new bubble.
                call.id = log.open.count(call.replacesId) ? call.replacesId : nextId++;
                log.open[call.id] = call;
                hung = hang;
            }
            // Taken out first, because call is moved away by record() and the reply still needs
            // the id.
            const std::uint32_t id = call.id;
            record(std::move(call));
            if (hung) {
                // The call is already recorded and its bubble open; only the reply is put off,
                // with the id chosen now.
                held.emplace_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)), id);
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (method == "CloseNotification") {
            g_variant_get(parameters, "(u)", &call.id);
            bool wasOpen = false;
            {
                std::lock_guard lock(mu);
                // When closing is not honoured, erase() is not even reached and the bubble stays.
                // An unknown id erases nothing, so it brings no signal, yet the caller still gets
                // a normal reply.
                wasOpen = options.honoursClose && log.open.erase(call.id) > 0;
            }
            const std::uint32_t id = call.id;
            record(std::move(call));
            if (wasOpen) emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (method == "GetCapabilities") {
            std::vector<std::string> caps;
            {
                std::lock_guard lock(mu);
                caps = options.capabilities;
            }
            record(std::move(call));
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
            for (const auto& c : caps) g_variant_builder_add(&list, "s", c.c_str());
            // Building the tuple consumes the list builder, so it needs no clearing.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        } else if (method == "GetServerInformation") {
            record(std::move(call));
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "talvik-recorder", "talvik", "1", "1.2"));
        } else {
            // Reached by a method that is described in kIntrospection but has no branch here; it
            // leaves no entry in the log.
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        }
    }

    // On the server thread.
    void answerHeld() {
        for (auto& [invocation, id] : held) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
            g_object_unref(invocation);
        }
        held.clear();
    }

    // Must run on the server thread, after stop(). GDBus delivers method calls to the main context
    // that is the thread's default at registration, and that is how they reach this loop.
    bool start() {
        const std::string at = [&] {
            std::lock_guard lock(mu);
            return address;
        }();
        // A connection of its own, not the process-wide shared one, so stop() can close it without
        // cutting off a client in the same process.
        connection = g_dbus_connection_new_for_address_sync(
            at.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection || !info) return false;
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        const GDBusInterfaceVTable vtable{onMethod, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(connection, kPath, info->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
        {
            // Done before the name is requested, so the first call to the new owner is stamped
            // with the new run. Ids start over, so id 1 can occur once in each run.
            std::lock_guard lock(mu);
            ++serverRun;
            nextId = 1;
            log.open.clear();
        }
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", kName, 4u /* do not queue */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        std::lock_guard lock(mu);
        owned = result == 1;  // the primary owner
        changed.notify_all();
        return owned;
    }

    // Harmless when nothing is running, which lets startServer() and the destructor call it
    // unconditionally. Clients get no NotificationClosed for the lost bubbles; they only see the
    // name lose its owner.
    void stop() {
        for (auto& [invocation, id] : held) g_object_unref(invocation);  // never answered
        held.clear();
        if (!connection) return;
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        registration = 0;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
        std::lock_guard lock(mu);
        owned = false;
        log.open.clear();
        changed.notify_all();
    }
};

// The address is set before the thread starts, so it needs no lock here. If the bus gave none, the
// server is not started and ok() is false.
NotificationRecorder::NotificationRecorder(std::optional<NotificationServerOptions> server)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(s.bus);
    if (const gchar* address = g_test_dbus_get_bus_address(s.bus)) s.address = address;
    s.thread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        g_main_loop_run(s.loop);
        g_main_context_pop_thread_default(s.context);
    });
    if (server && !s.address.empty()) startServer(*server);
}

NotificationRecorder::~NotificationRecorder() {
    State& s = *state_;
    s.onThread([&s] { s.stop(); });
    // The job above has run, so the loop is known to be running. A quit sent before the loop began
    // would be lost, and the join would never end.
    g_main_loop_quit(s.loop);
    s.thread.join();
    g_test_dbus_down(s.bus);
    g_object_unref(s.bus);
}

bool NotificationRecorder::ok() const {
    std::lock_guard lock(state_->mu);
    return !state_->address.empty() && (state_->serverRun == 0 || state_->owned);
}

std::string NotificationRecorder::busAddress() const {
    std::lock_guard lock(state_->mu);
    return state_->address;
}

std::function<std::string()> NotificationRecorder::busAddressSource() const {
    // Captures the state itself, not the recorder, so the function may be called after the
    // recorder is gone; it then returns the last address.
    return [state = state_] {
        std::lock_guard lock(state->mu);
        return state->address;
    };
}

bool NotificationRecorder::startServer(NotificationServerOptions options) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mu);
        s.options = std::move(options);
    }
    bool owned = false;
    // Stop and start form one job, so no D-Bus call is handled between them.
    s.onThread([&] {
        s.stop();
        owned = s.start();
    });
    return owned;
}

void NotificationRecorder::stopServer() {
    State& s = *state_;
    s.onThread([&s] { s.stop(); });
}

bool NotificationRecorder::restartBus() {
    State& s = *state_;
    bool running = false;
    s.onThread([&] {
        running = s.connection != nullptr;
        s.stop();
    });
    g_test_dbus_down(s.bus);
    g_test_dbus_up(s.bus);
    {
        std::lock_guard lock(s.mu);
        const gchar* address = g_test_dbus_get_bus_address(s.bus);
        s.address = address ? address : "";
    }
    // With no server to bring back, success depends on the new address alone.
    bool owned = !running;
    if (running) s.onThread([&] { owned = s.start(); });
    return owned && !busAddress().empty();
}

void NotificationRecorder::setHang(bool hang) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mu);
        s.hang = hang;
    }
    // A Notify handled before this job saw hang on and is in held by now; one handled after it
    // sees hang off. So none is left waiting.
    if (!hang) s.onThread([&s] { s.answerHeld(); });
}

// The action is not compared with those the bubble offered, so a test can send any key. False
// means no such open bubble or no running server, and nothing is emitted.
bool NotificationRecorder::invokeAction(std::uint32_t id, const std::string& action) {
    State& s = *state_;
    bool open = false;
    s.onThread([&] {
        bool resident = false;
        {
            std::lock_guard lock(s.mu);
            const auto it = s.log.open.find(id);
            open = s.connection && it != s.log.open.end();
            if (!open) return;
            // A resident notification stays after its action (GNOME's rule).
            const auto hint = it->second.hints.find("resident");
            // "true" is what hintText() makes of a boolean; a byte 1 would read "1" and not count
            // as resident.
            resident = hint != it->second.hints.end() && hint->second == "true";
            if (!resident) s.log.open.erase(it);
        }
        s.emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
        if (!resident) {
            s.emit("NotificationClosed", g_variant_new("(uu)", id, 2u));  // dismissed by the user
        }
        std::lock_guard lock(s.mu);
        s.changed.notify_all();
    });
    return open;
}

NotificationLog NotificationRecorder::log() const {
    std::lock_guard lock(state_->mu);
    return state_->log;
}

// pred runs with mu held, so it must look only at the log it is given: calling log() or
// busAddress() from it would deadlock.
bool NotificationRecorder::waitFor(const std::function<bool(const NotificationLog&)>& pred,
                                   std::chrono::seconds deadline) const {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, deadline, [&] { return pred(state_->log); });
}

std::optional<NotificationCall> NotificationRecorder::waitForCall(
    std::string_view method, std::size_t n, std::chrono::seconds deadline) const {
    std::unique_lock lock(state_->mu);
    std::optional<NotificationCall> found;
    // Kept between wake-ups, so each call is looked at once. For the second Notify in Notify,
    // GetCapabilities, Notify, seen reaches 2 at index 2. Calls made before the wait count too,
    // and n = 0 never matches.
    std::size_t seen = 0, scanned = 0;  // calls are only ever appended
    state_->changed.wait_for(lock, deadline, [&] {
        const auto& calls = state_->log.calls;
        for (; scanned < calls.size(); ++scanned) {
            if (calls[scanned].method == method && ++seen == n) {
                found = calls[scanned];
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace talvik::testing
