// The console follows the machine's addresses: the watch's report (played
// here by the test) reads the frequency list again, keeps the selection by
// its address, refreshes MY CAPCODE while listening everywhere, and a tuned
// address that leaves shows ERR: BIND FAIL until it returns and is tuned
// again. Real sockets on loopback; the test thread plays the UI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alert/ring_cycle.h"
#include "link/loopback.h"
#include "console/identity.h"
#include "console/headless_console.h"
#include "console/view_model.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using addressing::InterfaceInfo;
using addressing::IpAddress;

struct Machine {
    std::mutex mu;
    std::vector<InterfaceInfo> interfaces;
    IpAddress outbound = IpAddress::v4(192, 168, 1, 5);
};

class AddressFollow : public ::testing::Test {
protected:
    AddressFollow() {
        machine->interfaces = {{"lo", std::vector{IpAddress::v4(127, 0, 0, 1)}},
                               {"eth0", std::vector{IpAddress::v4(192, 168, 1, 5)}}};
        app.setNotificationSink([](const std::string&, const std::string&) {});
        ConsoleOptions options;
        options.port = link::test::testPort();
        options.interfaces = [m = machine] {
            std::lock_guard lock(m->mu);
            return std::optional(m->interfaces);
        };
        options.outboundIp = [m = machine] {
            std::lock_guard lock(m->mu);
            return std::optional(m->outbound);
        };
        options.beep = [] {};
        options.tune = [this](link::Receiver& r, const std::string& entry) {
            tunings.push_back(entry);
            r.tuneFrequency(entry);
        };
        options.watchAddresses = [this](std::function<void()> changed) {
            report = std::move(changed);
            return addressing::AddressWatch(std::make_shared<int>(0));
        };
        model = std::make_unique<ConsoleModel>(app, std::move(options));
    }

    // The machine changes, and the watch says so from a thread of its own.
    void change(const std::function<void(Machine&)>& edit) {
        {
            std::lock_guard lock(machine->mu);
            edit(*machine);
        }
        std::thread(report).join();
    }

    bool pumpUntil(const std::function<bool()>& condition) {
        return testing::pumpUntil(app, condition);
    }

    const ConsoleValues& v() const { return model->values(); }

    std::shared_ptr<Machine> machine = std::make_shared<Machine>();
    std::vector<std::string> tunings;
    std::function<void()> report;
    App app{appMetadata()};
    std::unique_ptr<ConsoleModel> model;
};

TEST_F(AddressFollow, NewAddressRefreshesTheListAndMyCapcodeOnAllChannels) {
    ASSERT_TRUE(pumpUntil([&] { return v().myCapcode == "(323) 223-5781"; }));
    ASSERT_TRUE(report) << "the console started no watch";
    change([](Machine& m) {
        m.interfaces[1].addresses = std::vector{IpAddress::v4(192, 168, 1, 77)};
        m.outbound = IpAddress::v4(192, 168, 1, 77);
    });
    ASSERT_TRUE(pumpUntil([&] { return v().myCapcode == "(323) 223-5853"; }));
    EXPECT_EQ(v().frequencies,
              (std::vector<std::string>{"0.0.0.0 (ALL CHANNELS)", "127.0.0.1 (LOOP)",
                                        "192.168.1.77 (eth0)"}));
    EXPECT_EQ(v().frequency, 0);
    EXPECT_EQ(v().status, "STATUS: STANDBY");
    // Listening everywhere hears the new address already: no tuning again.
    EXPECT_EQ(tunings.size(), 1u);
}

TEST_F(AddressFollow, SelectionFollowsItsAddressAndCapcodeStaysWithIt) {
    ASSERT_TRUE(model->tune(1));  // 127.0.0.1 (LOOP)
    ASSERT_TRUE(pumpUntil([&] { return v().myCapcode == "(213) 070-6433"; }));
    change([](Machine& m) {
        m.interfaces.insert(m.interfaces.begin(),
                            InterfaceInfo{"tun0", std::vector{IpAddress::v4(100, 1, 2, 3)}});
        m.outbound = IpAddress::v4(100, 1, 2, 3);
    });
    ASSERT_TRUE(pumpUntil([&] { return v().frequencies.size() == 4; }));
    EXPECT_EQ(v().frequencies[static_cast<std::size_t>(v().frequency)], "127.0.0.1 (LOOP)");
    // The own capcode is the tuned address's, whatever the route says.
    EXPECT_EQ(v().myCapcode, "(213) 070-6433");
    EXPECT_EQ(tunings.size(), 2u);
    EXPECT_TRUE(model->receiver().bound());
}

TEST_F(AddressFollow, TunedAddressGoneShowsBindFailAndReturningTunesAgain) {
    ASSERT_TRUE(model->tune(1));
    ASSERT_TRUE(pumpUntil([&] { return model->receiver().bound(); }));
    const auto loopback = machine->interfaces[0];

    change([](Machine& m) { m.interfaces.erase(m.interfaces.begin()); });
    ASSERT_TRUE(pumpUntil([&] { return v().status == "ERR: BIND FAIL"; }));
    EXPECT_EQ(v().frequency, -1);
    EXPECT_FALSE(model->receiver().listening());
    // Another change while it is away says nothing new and tunes nothing.
    change([](Machine& m) { m.outbound = IpAddress::v4(192, 168, 1, 9); });
    app.runPending();
    EXPECT_EQ(v().status, "ERR: BIND FAIL");
    EXPECT_EQ(tunings.size(), 2u);

    change([&](Machine& m) { m.interfaces.push_back(loopback); });
    ASSERT_TRUE(pumpUntil([&] { return v().status == "STATUS: STANDBY"; }));
    EXPECT_EQ(tunings, (std::vector<std::string>{"0.0.0.0 (ALL CHANNELS)", "127.0.0.1 (LOOP)",
                                                 "127.0.0.1 (LOOP)"}));
    EXPECT_EQ(v().frequencies[static_cast<std::size_t>(v().frequency)], "127.0.0.1 (LOOP)");
    EXPECT_TRUE(model->receiver().bound());
    EXPECT_TRUE(link::test::sendToLoopback(false, "BACK", link::test::testPort()));
    ASSERT_TRUE(pumpUntil([&] { return v().ackShown; }));
    EXPECT_EQ(v().callerId, "(213) 070-6433");
    // Acknowledged, so no ring thread outlives the test.
    EXPECT_TRUE(model->ack());
    EXPECT_TRUE(alert::waitForRingThreads(0, 20s));
}

}  // namespace
}  // namespace talvik::console
