// The paging link wired into the console: tuning shows the own capcode and
// the bind failures, TRANSMIT reports its progress on the RX status line and
// sends with the squelch set on the CFG tab. Real UDP on loopback; the test
// thread plays the UI thread and runs the posted tasks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/loopback.h"
#include "base/unique_fd.h"
#include "console/headless_console.h"
#include "link/listen_socket.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using base::UniqueFd;
using testing::HeadlessConsole;

constexpr auto kDeadline = 20s;

using testing::pumpUntil;

// The test port on the loopback address or on all (dual-stack), as another
// station or another program would hold it.
UniqueFd bindPort(bool allAddresses) {
    return link::bindListener(allAddresses ? link::kAllAddresses : "127.0.0.1", link::test::testPort()).socket;
}

std::optional<std::string> receive(const UniqueFd& fd) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1) {
        return std::nullopt;
    }
    char buffer[2048];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

TEST(WireLink, TuningShowsTheOwnCapcodeOfEachFrequency) {
    HeadlessConsole h;
    ConsoleModel& c = h.m();
    // Entry 0 was selected at start: the capcode of the outbound address.
    ASSERT_TRUE(pumpUntil(h.app, [&] { return c.values().myCapcode != "..."; }));
    EXPECT_EQ(c.values().myCapcode, "(323) 223-5781");
    EXPECT_EQ(c.values().status, "STATUS: STANDBY");

    c.setStatus("SOMETHING ELSE");
    ASSERT_TRUE(c.tune(1));  // 127.0.0.1 (LOOP)
    ASSERT_TRUE(pumpUntil(h.app, [&] { return c.values().myCapcode == "(213) 070-6433"; }));
    EXPECT_EQ(c.values().status, "STATUS: STANDBY");
}

TEST(WireLink, PortHeldElsewhereShowsPortBusyAndKeepsTheCapcode) {
    const UniqueFd holder = bindPort(true);
    ASSERT_TRUE(holder) << "the test port is taken";
    HeadlessConsole h;
    ConsoleModel& c = h.m();
    ASSERT_TRUE(pumpUntil(h.app, [&] { return c.values().status == "ERR: PORT BUSY"; }));
    EXPECT_EQ(c.values().myCapcode, "...");
}

// Holds the sending thread in its two-second pause until the test has seen
// "SENT -> ", so every status text can be watched; bounded all the same.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void wait() {
        std::unique_lock lock(mu);
        cv.wait_for(lock, kDeadline, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
};

class WireLinkTransmit : public ::testing::Test {
protected:
    std::unique_ptr<ConsoleModel> build() {
        app.setNotificationSink([](const std::string&, const std::string&) {});
        ConsoleOptions options;
        options.port = link::test::testPort();
        options.interfaces = testing::fixedInterfaces;
        options.outboundIp = [] { return addressing::IpAddress::v4(192, 168, 1, 5); };
        options.beep = [] {};
        options.transmitSleep = [gate = gate](std::chrono::milliseconds span) {
            if (span >= 1s) gate->wait();
        };
        return std::make_unique<ConsoleModel>(app, std::move(options));
    }
    ~WireLinkTransmit() override { gate->release(); }

    void SetUp() override {
        // The console stops listening so that this test's socket can take
        // the page it sends.
        c.receiver().closeListener();
        catcher = bindPort(false);
        ASSERT_TRUE(catcher) << "the test port is taken";
    }
    bool statusBecomes(const std::string& text) {
        return pumpUntil(app, [&] { return c.values().status == text; });
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    App app{appMetadata()};
    std::unique_ptr<ConsoleModel> console = build();
    ConsoleModel& c = *console;
    UniqueFd catcher;
};

TEST_F(WireLinkTransmit, ProgressOnTheStatusLineAndSquelchFromCfg) {
    c.setSquelch(true, "K");
    c.setDestination("(213) 070-6433");
    c.setPayload("HELLO");
    c.transmit();
    EXPECT_EQ(c.values().status, "TRANSMITTING...");
    EXPECT_TRUE(statusBecomes("SENT -> 127.0.0.1"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(receive(catcher), "K::HELLO");
    gate->release();
    EXPECT_TRUE(statusBecomes("STATUS: STANDBY"));
    // Neither entry is cleared.
    EXPECT_EQ(c.values().destination, "(213) 070-6433");
    EXPECT_EQ(c.values().payload, "HELLO");
}

TEST_F(WireLinkTransmit, FailuresShowOnTheStatusLine) {
    c.setDestination("NOBODY");
    c.transmit();
    EXPECT_EQ(c.values().status, "ERR: INVALID TARGET");

    c.setDestination("(999) 999-99999");  // too big for an address; no such host
    c.transmit();
    EXPECT_EQ(c.values().status, "TRANSMITTING...");
    EXPECT_TRUE(statusBecomes("ERR: NET FAIL"));
}

}  // namespace
}  // namespace talvik::console
