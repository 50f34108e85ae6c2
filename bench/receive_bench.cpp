// How many datagrams a second the receiver takes in: a real listener (poll,
// drain, squelch, sender text, hand-on), and the program's whole receiving
// road with no display (listener, handleIncoming, pager state,
// notifier, posted refreshes), against a bare blocking recvfrom loop on a
// socket set up the same way, all fed by one sender thread on loopback.
// Besides the rate, each reports the receiving thread's CPU time per
// datagram, which still tells the two apart when the sender is the limit.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "alert/ring_cycle.h"
#include "link/listen_socket.h"
#include "link/receiver.h"
#include "console/headless_console.h"
#include "console/identity.h"
#include "console/notifier.h"
#include "support/notification_recorder.h"

namespace {

using namespace std::chrono_literals;
using talvik::base::UniqueFd;

constexpr std::uint16_t kPort = talvik::link::LISTEN_PORT;
const std::string kPayload = "SECRET::" + std::string(56, 'x');  // 64 bytes, passes the squelch

// CPU nanoseconds used so far by this process's thread of the given name.
std::optional<std::uint64_t> threadCpuNs(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        std::uint64_t ns = 0;
        if (schedstat >> ns) return ns;
    }
    return std::nullopt;
}

// Sends the same datagram to 127.0.0.1 at the port as fast as it can, in
// batches, until stopped; bounded in time and count whatever happens.
class Sender {
public:
    explicit Sender(std::uint16_t port) : port_(port) {
        thread_ = std::thread([this] { run(); });
    }
    ~Sender() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port_);
        if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            return;
        }
        constexpr int kBatch = 32;
        iovec iov{const_cast<char*>(kPayload.data()), kPayload.size()};
        std::vector<mmsghdr> batch(kBatch);
        for (mmsghdr& m : batch) {
            m.msg_hdr = msghdr{};
            m.msg_hdr.msg_iov = &iov;
            m.msg_hdr.msg_iovlen = 1;
        }
        const auto end = std::chrono::steady_clock::now() + 120s;
        for (std::uint64_t sent = 0; !stop_ && sent < 500'000'000; sent += kBatch) {
            ::sendmmsg(fd.get(), batch.data(), kBatch, 0);
            if ((sent & 0xffff) == 0 && std::chrono::steady_clock::now() > end) break;
        }
    }

    const std::uint16_t port_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Runs the timing loop while the sender sends; reports the receive rate and
// the receiving thread's CPU time per datagram.
void measure(benchmark::State& state, const std::atomic<std::uint64_t>& received,
             const std::string& receiverThread, std::uint16_t port = kPort) {
    Sender sender(port);
    std::this_thread::sleep_for(50ms);  // let the flow settle
    const std::uint64_t first = received.load();
    const std::uint64_t cpuFirst = threadCpuNs(receiverThread).value_or(0);
    for (auto _ : state) std::this_thread::sleep_for(50ms);
    const std::uint64_t count = received.load() - first;
    const std::uint64_t cpu = threadCpuNs(receiverThread).value_or(0) - cpuFirst;
    state.counters["datagrams"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["rx_cpu_ns_per_datagram"] =
        count ? static_cast<double>(cpu) / static_cast<double>(count) : 0.0;
    if (count == 0) state.SkipWithError("nothing received: is port 7777 free?");
}

// Our path: the listener tuned to all addresses, its squelch on with a
// secret (read under a lock, as the pager state does), counting each page.
void BM_ListenerReceive(benchmark::State& state) {
    std::atomic<std::uint64_t> received = 0;
    std::atomic<bool> bound = false;
    std::mutex squelchMu;
    const talvik::link::Squelch squelch{true, "SECRET"};

    talvik::link::ReceiverBindings b;
    b.readSquelch = [&] {
        std::lock_guard lock(squelchMu);
        return squelch;
    };
    b.showTuned = [&](std::string) { bound = true; };
    b.outboundIp = [] { return std::optional<talvik::addressing::IpAddress>(); };
    talvik::link::Receiver receiver(std::move(b));
    receiver.setIncomingHandler([&](std::string_view, const std::string&) {
        received.fetch_add(1, std::memory_order_relaxed);
    });
    receiver.tuneFrequency("0.0.0.0 (ALL CHANNELS)");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bound && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    if (!bound) {
        state.SkipWithError("could not bind port 7777");
        return;
    }
    measure(state, received, "talvik-listen");
}
BENCHMARK(BM_ListenerReceive)->UseRealTime()->MinTime(2.0);

// The program's whole road with no display: the view-model built on a
// headless application (interfaces and outbound address injected, beeps
// silent), its squelch set as the CFG tab sets it, the program's own notifier
// on a private bus (no server owns the name: calls fail at once, as many as
// the burst limit lets out), and a UI thread that runs the posted tasks.
// Counted at the notification sink: one call per accepted page.
void BM_ConsoleReceive(benchmark::State& state) {
    const talvik::testing::NotificationRecorder bus(std::nullopt);  // no server on it
    if (!bus.ok()) {
        state.SkipWithError("no private bus");
        return;
    }
    std::atomic<std::uint64_t> received = 0;
    std::atomic<bool> bound = false;
    std::atomic<bool> stopUi = false;
    auto headless = std::make_unique<talvik::console::testing::HeadlessConsole>();
    talvik::console::App& app = headless->app;
    talvik::console::ConsoleModel& console = headless->m();
    const talvik::console::App::NotificationSink notifier =
        talvik::console::makeDesktopNotifier(app.metadata(), talvik::console::resourceIconPng(),
                                             {}, bus.busAddressSource())
            .sink;
    app.setNotificationSink(
        [&received, notifier](const std::string& title, const std::string& body) {
            received.fetch_add(1, std::memory_order_relaxed);
            notifier(title, body);
        });

    // The UI thread: the only one touching the values from here on.
    std::thread ui([&] {
        console.setSquelch(true, "SECRET");
        while (!stopUi) {
            app.runPending();
            if (console.values().myCapcode != "...") bound = true;
            std::this_thread::sleep_for(4ms);
        }
        console.ack();  // ends the alert episode the pages started
        app.runPending();
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!bound && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The headless console listens on the tests' own port, not on 7777.
    if (bound) measure(state, received, "talvik-listen", talvik::link::test::testPort());
    stopUi = true;
    ui.join();
    talvik::alert::waitForRingThreads(0, 10s);
    headless.reset();  // the console (and its listener) first, then the application
    if (!bound) state.SkipWithError("could not bind port 7777");
}
BENCHMARK(BM_ConsoleReceive)->UseRealTime()->MinTime(2.0);

// The floor: a blocking recvfrom loop into the same 1024-byte buffer on the
// same dual-stack wildcard socket, doing nothing with what it gets.
void BM_BareRecvfrom(benchmark::State& state) {
    const UniqueFd fd = talvik::link::bindListener(talvik::link::kAllAddresses, kPort).socket;
    if (!fd) {
        state.SkipWithError("could not bind port 7777");
        return;
    }
    std::atomic<std::uint64_t> received = 0;
    std::atomic<bool> stop = false;
    std::thread receiver([&] {
        char buffer[talvik::link::RX_BUFFER_SIZE];
        while (!stop) {
            sockaddr_storage from{};
            socklen_t size = sizeof from;
            if (::recvfrom(fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &size) > 0) {
                received.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    ::pthread_setname_np(receiver.native_handle(), "bare-recvfrom");
    measure(state, received, "bare-recvfrom");
    stop = true;
    ::shutdown(fd.get(), SHUT_RD);  // wakes the blocked recvfrom
    receiver.join();
}
BENCHMARK(BM_BareRecvfrom)->UseRealTime()->MinTime(2.0);

}  // namespace
