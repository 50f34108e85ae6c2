// The ring cycle wired into the console: an accepted page shows its caller
// and text, raises the window, notifies, flashes the panel under virtual
// time, and ACK ends it. The test thread plays the UI thread.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/loopback.h"
#include "base/unique_fd.h"
#include "support/fake_clock.h"
#include "alert/ring_cycle.h"
#include "console/page_log.h"
#include "console/headless_console.h"
#include "console/view_model.h"
#include "console/identity.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

class WireAlert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(alert::liveRingThreads(), 0);
        app.setNotificationSink([this](const std::string& title, const std::string& body) {
            std::lock_guard lock(mu);
            notes.emplace_back(title, body);
        });
        ConsoleOptions options;
        options.port = link::test::testPort();
        options.interfaces = [] { return std::optional<std::vector<addressing::InterfaceInfo>>{}; };
        options.outboundIp = [] { return addressing::IpAddress::v4(192, 168, 1, 5); };
        options.clock = &clock;
        options.beep = [this] {
            std::lock_guard lock(mu);
            ++beeps;
        };
        options.transmitSleep = [](std::chrono::milliseconds) {};
        console = std::make_unique<ConsoleModel>(app, std::move(options));
        // The first tuning reports once; let it land before counting tasks.
        ASSERT_TRUE(pumpUntil([&] {
            return console->values().myCapcode != "..." ||
                   console->values().status.rfind("ERR", 0) == 0;
        }));
    }

    // No ring thread may outlive the clock it sleeps on.
    void TearDown() override {
        if (console->values().ackShown) console->ack();
        for (int i = 0; i < 3000 && !alert::waitForRingThreads(0, 10ms); ++i) {
            clock.advance(100ms);
        }
        EXPECT_EQ(alert::liveRingThreads(), 0);
        console.reset();
    }

    bool pumpUntil(const std::function<bool()>& condition) {
        return testing::pumpUntil(app, condition);
    }
    std::vector<std::pair<std::string, std::string>> notifications() {
        std::lock_guard lock(mu);
        return notes;
    }
    int beepCount() {
        std::lock_guard lock(mu);
        return beeps;
    }

    alert::FakeClock clock;  // declared first: it outlives everything below
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> notes;
    int beeps = 0;
    App app{appMetadata()};
    std::unique_ptr<ConsoleModel> console;
};

TEST_F(WireAlert, APageShowsItselfRaisesTheWindowAndNotifies) {
    ConsoleModel& c = *console;
    for (int copy = 0; copy < 3; ++copy) c.handleIncoming("HELLO", "127.0.0.1");
    app.runPending();
    EXPECT_EQ(c.values().status, "HELLO");
    EXPECT_EQ(c.values().callerId, "(213) 070-6433");
    EXPECT_TRUE(c.values().ackShown);
    EXPECT_EQ(c.values().attentionRequests, 1);
    EXPECT_EQ(c.values().panel, kPanelDark);  // no flash before the first tick
    const std::pair<std::string, std::string> note{"SIGNAL: (213) 070-6433", "HELLO"};
    EXPECT_EQ(notifications(), (std::vector{note, note, note}));
}

// The alert is seen whichever tab is open: the RX tab comes forward when an
// episode starts, and only then, so a user who turns to TX to answer keeps it.
TEST_F(WireAlert, AnEpisodeBringsTheRxTabForwardOnce) {
    ConsoleModel& c = *console;
    for (const int shownTab : {1, 2}) {
        SCOPED_TRACE(shownTab);
        c.selectTab(static_cast<Tab>(shownTab));
        c.handleIncoming("HELLO", "127.0.0.1");
        app.runPending();
        EXPECT_EQ(c.values().tab, Tab::Rx);

        c.selectTab(Tab::Tx);
        c.handleIncoming("AGAIN", "127.0.0.1");
        app.runPending();
        EXPECT_EQ(c.values().status, "AGAIN");
        EXPECT_EQ(c.values().tab, Tab::Tx) << "a page within the episode leaves the tab";
        ASSERT_TRUE(c.ack());
    }
}

TEST_F(WireAlert, ThePanelFlashesRedOnTheTickAndAckDarkensIt) {
    ConsoleModel& c = *console;
    c.handleIncoming("HELLO", "192.168.1.10");
    ASSERT_TRUE(clock.runFor(3s, 1));  // the first red of the first tick is up
    app.runPending();
    EXPECT_EQ(c.values().panel, kAlertRed);
    EXPECT_EQ(beepCount(), 1);
    ASSERT_TRUE(clock.runFor(1s, 1));
    app.runPending();
    EXPECT_EQ(c.values().panel, kPanelDark);

    ASSERT_TRUE(c.ack());
    EXPECT_FALSE(c.values().ackShown);
    EXPECT_EQ(c.values().panel, kPanelDark);
    EXPECT_EQ(c.values().status, "STATUS: STANDBY");
    EXPECT_EQ(c.values().callerId, "(323) 223-5786");  // kept after ACK
    EXPECT_FALSE(c.state()->isRinging());
    EXPECT_TRUE(alert::waitForRingThreads(0, 30s));
}

TEST_F(WireAlert, AFloodLeavesTheQueueShortAndTheScreenOnTheLastPage) {
    ConsoleModel& c = *console;
    std::size_t mostPending = 0;
    for (int i = 0; i < 5000; ++i) {
        c.handleIncoming("PAGE " + std::to_string(i), i == 4999 ? "192.168.1.10" : "10.0.0.1");
        mostPending = std::max(mostPending, app.queue().pending());
    }
    // The shown page, the episode's start and the page log's refresh.
    EXPECT_LE(mostPending, 3u);
    app.runPending();
    EXPECT_EQ(c.values().status, "PAGE 4999");
    EXPECT_EQ(c.values().callerId, "(323) 223-5786");
    EXPECT_EQ(c.values().attentionRequests, 1);
    // The log keeps the newest pages up to its bound, the oldest dropped.
    const std::vector<LoggedPage> log = c.pages();
    ASSERT_EQ(log.size(), kPageLogBound);
    EXPECT_EQ(log.front().message, "PAGE 4999");
    EXPECT_EQ(log.front().caller, "(323) 223-5786");
    EXPECT_EQ(log.back().message, "PAGE " + std::to_string(5000 - kPageLogBound));
}

// Pages are kept after ACK, newest first, each with its caller and its
// bytes as received; ACK ends their alert's mark.
TEST_F(WireAlert, PagesOutliveTheirAckWithTheirCallers) {
    ConsoleModel& c = *console;
    EXPECT_TRUE(c.pages().empty());
    EXPECT_FALSE(c.reply()) << "no page, no one to reply to";
    c.handleIncoming("SERVER ROOM DOOR OPEN", "127.0.0.1");
    c.handleIncoming("CALL HOME ASAP", "192.168.1.10");
    c.handleIncoming("NEVER\0MIND,\x01 SORTED"s, "127.0.0.1");
    app.runPending();
    const std::uint64_t version = c.values().pagesVersion;
    EXPECT_GT(version, 0u);
    for (const LoggedPage& p : c.pages()) EXPECT_TRUE(p.unacknowledged) << p.message;

    ASSERT_TRUE(c.ack());
    EXPECT_GT(c.values().pagesVersion, version) << "the window redraws the marks";
    const std::vector<LoggedPage> log = c.pages();
    ASSERT_EQ(log.size(), 3u);
    const std::string callers[] = {"(213) 070-6433", "(323) 223-5786", "(213) 070-6433"};
    const std::string messages[] = {"NEVER\0MIND,\x01 SORTED"s,
                                    "CALL HOME ASAP", "SERVER ROOM DOOR OPEN"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].caller, callers[i]);
        EXPECT_EQ(log[i].message, messages[i]);
        EXPECT_FALSE(log[i].unacknowledged);
        EXPECT_EQ(log[i].time.size(), 8u) << log[i].time;
    }

    // A later page starts a new alert: only it is marked.
    c.handleIncoming("AGAIN", "127.0.0.1");
    app.runPending();
    EXPECT_TRUE(c.pages().front().unacknowledged);
    EXPECT_FALSE(c.pages()[1].unacknowledged);
}

// Reply opens TX addressed to the page's caller, the focus in PAYLOAD.
TEST_F(WireAlert, ReplyAddressesTheCallerOfThePageChosen) {
    ConsoleModel& c = *console;
    c.handleIncoming("FIRST", "127.0.0.1");
    c.handleIncoming("SECOND", "192.168.1.10");
    app.runPending();
    c.showPages();
    const int focus = c.values().payloadFocusRequests;
    ASSERT_TRUE(c.reply(1));
    EXPECT_EQ(c.values().destination, "(213) 070-6433");
    EXPECT_EQ(c.values().tab, Tab::Tx);
    EXPECT_EQ(c.values().payloadFocusRequests, focus + 1);
    EXPECT_FALSE(c.values().pagesOpen);
    ASSERT_TRUE(c.reply());
    EXPECT_EQ(c.values().destination, "(323) 223-5786") << "the newest page by default";
    EXPECT_FALSE(c.reply(2));
}

// A page that comes while the user types leaves the tab and the focus; one
// that comes after a pause brings RX forward with the focus on ACK.
TEST_F(WireAlert, APageWhileTypingLeavesTheTabAndTheFocus) {
    ConsoleModel& c = *console;
    c.selectTab(Tab::Tx);
    c.noteTyping();
    c.handleIncoming("HELLO", "127.0.0.1");
    app.runPending();
    EXPECT_EQ(c.values().tab, Tab::Tx);
    EXPECT_EQ(c.values().ackFocusRequests, 0);
    EXPECT_EQ(c.values().attentionRequests, 1);
    EXPECT_TRUE(c.values().ackShown) << "the alert is on all the same";
    ASSERT_TRUE(c.ack());

    // A pause in the typing, or the focus gone from the entries, is no typing.
    const std::function<void()> notTyping[] = {
        [&] { clock.advance(kTypingPause); },
        [&] { c.stopTyping(); },
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        c.selectTab(Tab::Tx);
        c.noteTyping();
        notTyping[i]();
        c.handleIncoming("AGAIN", "127.0.0.1");
        app.runPending();
        EXPECT_EQ(c.values().tab, Tab::Rx);
        EXPECT_EQ(c.values().ackFocusRequests, static_cast<int>(i) + 1);
        ASSERT_TRUE(c.ack());
    }
}

// The road of one page on this station: a datagram on the port reaches the
// ring cycle through the receiver tuned at start.
TEST_F(WireAlert, ADatagramOnThePortRingsTheConsole) {
    ConsoleModel& c = *console;
    if (c.values().status != "STATUS: STANDBY") GTEST_SKIP() << c.values().status;
    base::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(link::test::testPort());
    const std::string page = "PING FROM LOOPBACK";
    ASSERT_EQ(::sendto(fd.get(), page.data(), page.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to),
              static_cast<ssize_t>(page.size()));
    ASSERT_TRUE(pumpUntil([&] { return c.values().status == page; }));
    EXPECT_EQ(c.values().callerId, "(213) 070-6433");
    EXPECT_TRUE(c.values().ackShown);
    // The listening thread posts the texts before it starts the ring thread,
    // so the page may show a moment before the thread is counted.
    EXPECT_TRUE(alert::waitForRingThreads(1, 20s)) << alert::liveRingThreads();
}

}  // namespace
}  // namespace talvik::console
