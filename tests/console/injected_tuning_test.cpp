// A console whose tuning is injected binds no socket: each selection hands
// the receiver's bindings over, and datagrams delivered through them follow
// the CFG tab's squelch to the status line and CALLER ID. This is how the
// fuzzer drives the whole receiving road without port 7777.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "alert/ring_cycle.h"
#include "link/receiver.h"
#include "console/view_model.h"
#include "console/identity.h"

namespace talvik::console {
namespace {

TEST(InjectedTuning, SelectionsHandOverTheBindingsAndDatagramsReachTheWindow) {
    alert::FakeClock clock;  // outlives the ring thread, which only waits for ACK
    App app(appMetadata());
    app.setNotificationSink([](const std::string&, const std::string&) {});
    std::vector<std::string> tuned;
    link::Receiver* receiver = nullptr;
    ConsoleOptions options;
    options.interfaces = [] { return std::optional<std::vector<addressing::InterfaceInfo>>{}; };
    options.clock = &clock;
    options.beep = [] {};
    options.tune = [&](link::Receiver& r, const std::string& entry) {
        tuned.push_back(entry);
        receiver = &r;
    };
    ConsoleModel c(app, std::move(options));

    // The first tuning at start, and a re-selection, went to the injected
    // tuning; no listener was ever recorded.
    c.tune(0);
    EXPECT_EQ(tuned,
              (std::vector<std::string>{"0.0.0.0 (ALL CHANNELS)", "0.0.0.0 (ALL CHANNELS)"}));
    ASSERT_NE(receiver, nullptr);
    EXPECT_FALSE(receiver->listening());

    // The CFG tab's secret applies to the next datagram.
    c.setSquelch(true, "K");
    EXPECT_FALSE(receiver->deliverDatagram("HELLO", "10.0.0.7"));
    EXPECT_TRUE(receiver->deliverDatagram("K::HELLO", "10.0.0.7"));
    app.runPending();
    EXPECT_EQ(c.values().status, "HELLO");
    EXPECT_EQ(c.values().callerId, "(016) 777-2167");
    EXPECT_TRUE(c.values().ackShown);

    ASSERT_TRUE(c.ack());
    EXPECT_TRUE(alert::waitForRingThreads(0, std::chrono::seconds(30)));
    EXPECT_EQ(c.values().status, link::kStandby);
}

// A secret given at start (TALVIK_SECRET, the user's secret file) is the CFG
// tab's from the first datagram on: ticked, masked in the entry, filtering.
TEST(InjectedTuning, TheSecretGivenAtStartSquelchesFromTheFirstDatagram) {
    alert::FakeClock clock;
    App app(appMetadata());
    app.setNotificationSink([](const std::string&, const std::string&) {});
    link::Receiver* receiver = nullptr;
    ConsoleOptions options;
    options.interfaces = [] { return std::optional<std::vector<addressing::InterfaceInfo>>{}; };
    options.clock = &clock;
    options.beep = [] {};
    options.tune = [&](link::Receiver& r, const std::string&) { receiver = &r; };
    options.secret = "K";
    ConsoleModel c(app, std::move(options));

    EXPECT_TRUE(c.values().squelchOn);
    EXPECT_EQ(c.values().secret, "K");
    EXPECT_EQ(c.options().secret, "") << "one copy of the secret, the CFG tab's";
    EXPECT_EQ(c.payloadByteLimit(), link::maxMessageBytes({true, "K"}));
    ASSERT_NE(receiver, nullptr);
    EXPECT_FALSE(receiver->deliverDatagram("HELLO", "10.0.0.7"));
    EXPECT_FALSE(receiver->deliverDatagram("k::HELLO", "10.0.0.7"));
    EXPECT_TRUE(receiver->deliverDatagram("K::HELLO", "10.0.0.7"));
    app.runPending();
    EXPECT_EQ(c.values().status, "HELLO");

    ASSERT_TRUE(c.ack());
    EXPECT_TRUE(alert::waitForRingThreads(0, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace talvik::console
