// Page-to-Notify latency: from Notifier::notify() on the caller's thread to
// the Notify call arriving at a notification server on a private session bus.
// The server is in this process, on a D-Bus connection and thread of its own,
// so both ends read the same clock. Also the caller's cost of notify() and
// the one-off cost of decoding and scaling the icon.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/identity.h"
#include "console/notification_bus.h"
#include "console/notifier.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server that notes when each Notify arrives and answers at once.
class InProcessServer {
public:
    InProcessServer() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return ready_; });
    }
    ~InProcessServer() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ok() const { return owned_; }

    std::size_t received() {
        std::lock_guard lock(mu_);
        return arrivals_.size();
    }
    // Waits for the n-th Notify (counted from 1) and returns when it arrived.
    Clock::time_point waitFor(std::size_t n) {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return arrivals_.size() >= n; });
        return arrivals_[n - 1];
    }

private:
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer self) {
        auto* server = static_cast<InProcessServer*>(self);
        const std::string name = method;
        if (name == "Notify") {
            const auto now = Clock::now();
            guint32 id = 0;
            {
                std::lock_guard lock(server->mu_);
                server->arrivals_.push_back(now);
                id = static_cast<guint32>(server->arrivals_.size());
            }
            server->changed_.notify_all();
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "bench", "talvik", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void run() {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        const std::string& address = talvik::console::testing_bus::privateBusAddress();
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (bus && info) {
            const GDBusInterfaceVTable vtable{onCall, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                              info->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                owned_ = result == 1;  // primary owner
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mu_);
            ready_ = true;
        }
        changed_.notify_all();
        g_main_loop_run(loop_);
        if (info) g_dbus_node_info_unref(info);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mu_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool owned_ = false;
    std::vector<Clock::time_point> arrivals_;
};

talvik::console::NotifierOptions benchOptions(std::size_t burst) {
    talvik::console::NotifierOptions options;
    const auto png = talvik::console::resourceIconPng();
    options.iconPng.assign(png.begin(), png.end());
    options.burst = burst;
    return options;
}

// One page at a time, each waited for: the latency a user's page sees. The
// burst limit is lifted so the benchmark measures the road, not the policy.
// Distinct bodies build a new notification each time; equal ones replace.
void BM_PageToNotify(benchmark::State& state) {
    InProcessServer server;
    if (!server.ok()) {
        state.SkipWithError("no private bus or name not owned");
        return;
    }
    talvik::console::Notifier notifier(benchOptions(1u << 30));
    notifier.notify("SIGNAL: (213) 070-6433", "WARM UP");  // first call sets up the proxy
    server.waitFor(1);
    const bool distinct = state.range(0) != 0;
    std::vector<double> micros;
    std::size_t sent = 1;
    for (auto _ : state) {
        const std::string body = distinct ? "MSG " + std::to_string(sent) : "SAME";
        const auto start = Clock::now();
        notifier.notify("SIGNAL: (213) 070-6433", body);
        const auto arrived = server.waitFor(++sent);
        const double us = std::chrono::duration<double, std::micro>(arrived - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        // Pages come apart: the next starts once this one's reply is in.
        notifier.waitIdle(std::chrono::seconds(5));
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}
BENCHMARK(BM_PageToNotify)->Arg(1)->Arg(0)->UseManualTime()->Iterations(2000);

// What the caller pays: notify() only queues and wakes the notifier thread.
void BM_NotifyCallerCost(benchmark::State& state) {
    InProcessServer server;
    talvik::console::Notifier notifier(benchOptions(10));
    std::size_t i = 0;
    for (auto _ : state) {
        notifier.notify("SIGNAL: (213) 070-6433", "MSG " + std::to_string(++i));
    }
}
BENCHMARK(BM_NotifyCallerCost);

// Once per notifier, on its own thread: decode the 512x512 icon, scale to 64x64.
void BM_ScaledIcon(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvik::console::scaledIcon(talvik::console::resourceIconPng(), 64));
    }
}
BENCHMARK(BM_ScaledIcon)->Unit(benchmark::kMillisecond);

}  // namespace
