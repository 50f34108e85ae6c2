// Page-to-Notify latency: from Notifier::notify() on the caller's thread to
// the Notify call arriving at the tests' recording notification server on a
// private session bus. The server is in this process, on a D-Bus connection
// and thread of its own, so both ends read the same clock. Also the caller's
// cost of notify() and the one-off cost of decoding and scaling the icon.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "console/identity.h"
#include "console/notifier.h"
#include "support/notification_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using talvik::testing::NotificationRecorder;

talvik::console::NotifierOptions benchOptions(const NotificationRecorder& server,
                                              std::size_t burst) {
    talvik::console::NotifierOptions options;
    options.busAddress = server.busAddressSource();
    const auto png = talvik::console::resourceIconPng();
    options.iconPng.assign(png.begin(), png.end());
    options.burst = burst;
    return options;
}

// One page at a time, each waited for: the latency a user's page sees. The
// burst limit is lifted so the benchmark measures the road, not the policy.
// Each page is another (a copy of one on show is never sent again): the
// bubble before it is closed, then its own shown.
void BM_PageToNotify(benchmark::State& state) {
    NotificationRecorder server;
    if (!server.ok()) {
        state.SkipWithError("no private bus or name not owned");
        return;
    }
    talvik::console::Notifier notifier(benchOptions(server, 1u << 30));
    notifier.notify("SIGNAL: (213) 070-6433", "WARM UP");
    if (!server.waitForCall("Notify", 1)) {
        state.SkipWithError("the server got no Notify");
        return;
    }
    std::vector<double> micros;
    std::size_t sent = 1;
    for (auto _ : state) {
        const std::string body = "MSG " + std::to_string(sent);
        const auto start = Clock::now();
        notifier.notify("SIGNAL: (213) 070-6433", body);
        const auto arrived = server.waitForCall("Notify", ++sent);
        if (!arrived) {
            state.SkipWithError("a Notify never arrived");
            return;
        }
        const double us =
            std::chrono::duration<double, std::micro>(arrived->arrived - start).count();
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
BENCHMARK(BM_PageToNotify)->UseManualTime()->Iterations(2000);

// What the caller pays: notify() only queues and wakes the notifier thread.
void BM_NotifyCallerCost(benchmark::State& state) {
    NotificationRecorder server;
    talvik::console::Notifier notifier(benchOptions(server, 10));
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
