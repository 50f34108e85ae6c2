// The notifier as the console uses it: through the application object, and
// a headless console whose bubbles are on a recording notification server:
// a hung server never holds up the caller, a bubble's ACK ends the alert as
// the window's does, and the alert's bubbles close with it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alert/ring_cycle.h"
#include "console/app.h"
#include "console/headless_console.h"
#include "console/identity.h"
#include "console/notifier.h"
#include "support/notification_recorder.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using talvik::testing::NotificationLog;
using talvik::testing::NotificationRecorder;
using talvik::testing::NotificationServerOptions;

constexpr char kTitle[] = "SIGNAL: (213) 070-6433";

auto notifies(std::size_t n) {
    return [n](const NotificationLog& log) { return log.count("Notify") >= n; };
}

// Through the application object, as the ring cycle uses it: with the server
// hung inside Notify, fifty notifications are accepted while it stays hung,
// and the newest, counting the others, arrives once it answers again.
TEST(Notifier, HungServerNeverHoldsUpTheCaller) {
    NotificationRecorder recorder;  // the session bus of this process from here on
    ASSERT_TRUE(recorder.ok());
    recorder.setHang(true);
    App app(appMetadata());
    app.sendNotification(kTitle, "FIRST");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    for (int i = 0; i < 50; ++i) app.sendNotification(kTitle, "MSG " + std::to_string(i));
    // All fifty returned while the server is still inside the first call.
    EXPECT_EQ(recorder.log().count("Notify"), 1u);
    recorder.setHang(false);
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
        const auto calls = log.only("Notify");
        return calls.back().body.starts_with("MSG 49");
    }));
    const auto calls = recorder.log().only("Notify");
    EXPECT_EQ(calls.front().body, "FIRST");
    EXPECT_EQ(calls.front().hints.at("desktop-entry"), appMetadata().id);
    EXPECT_LE(calls.size(), 11u) << "the waiting notifications were not bounded";
    EXPECT_EQ(calls.back().body, "MSG 49\n+50 MORE");
}

// The application's UI thread, played by the test: runs what is posted
// until done() holds, waking on each post.
bool runUiUntil(App& app, const std::function<bool()>& done,
                std::chrono::seconds deadline = 30s) {
    struct Wake {
        std::mutex mu;
        std::condition_variable cv;
        bool posted = false;
    };
    auto wake = std::make_shared<Wake>();
    app.queue().setWaker([wake] {
        std::lock_guard lock(wake->mu);
        wake->posted = true;
        wake->cv.notify_all();
    });
    const auto until = std::chrono::steady_clock::now() + deadline;
    bool ok = false;
    while (true) {
        app.runPending();
        if ((ok = done())) break;
        std::unique_lock lock(wake->mu);
        if (!wake->cv.wait_until(lock, until, [&] { return wake->posted; })) break;
        wake->posted = false;
    }
    app.queue().setWaker(nullptr);
    return ok;
}

// A headless console whose notifications go to the recorder's server.
struct ConsoleOnBus {
    NotificationRecorder recorder;
    testing::HeadlessConsole headless;

    ConsoleOnBus() {
        App& app = headless.app;
        DesktopNotifier desktop = makeDesktopNotifier(
            app.metadata(), resourceIconPng(), app.notificationActions(), recorder.busAddressSource());
        app.setNotificationSink(desktop.sink, desktop.close, desktop.notice);
    }
    ~ConsoleOnBus() { alert::waitForRingThreads(0, 30s); }
    ConsoleModel& c() { return headless.m(); }
    bool ringing() { return c().state()->isRinging(); }
};

// Two pages (the first as three copies) leave one bubble, the second's,
// counting the first; ACK, from the window or from that bubble, ends the
// alert as the ACK button does and closes it.
TEST(NotifierConsole, AckFromWindowOrBubbleEndsTheAlertAndClosesItsBubbles) {
    for (const bool fromBubble : {false, true}) {
        SCOPED_TRACE(fromBubble ? "ACK from the bubble" : "ACK in the window");
        ConsoleOnBus on;
        ASSERT_TRUE(on.recorder.ok());
        for (int i = 0; i < 3; ++i) on.c().handleIncoming("HELLO", "127.0.0.1");
        on.c().handleIncoming("DON'T BE LATE", "127.0.0.2");
        // The first page's bubble may have gone out before the second came.
        ASSERT_TRUE(on.recorder.waitFor([](const NotificationLog& log) {
            return log.open.size() == 1 &&
                   log.open.begin()->second.body == "DON'T BE LATE\n+1 MORE";
        }));
        ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return on.c().values().ackShown; }));
        ASSERT_TRUE(on.ringing());
        const std::uint32_t id = on.recorder.log().open.begin()->first;
        if (fromBubble) {
            ASSERT_TRUE(on.recorder.invokeAction(id, "ACK"));
        } else {
            ASSERT_TRUE(on.c().ack());
        }
        ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return !on.ringing(); }));
        EXPECT_FALSE(on.c().values().ackShown);
        EXPECT_EQ(on.c().values().status, "STATUS: STANDBY");
        EXPECT_EQ(on.c().values().panel, kPanelDark);
        EXPECT_TRUE(alert::waitForRingThreads(0, 30s)) << "the ring thread goes on";
        EXPECT_TRUE(on.recorder.waitFor([](const NotificationLog& log) { return log.open.empty(); }))
            << "a bubble of the acknowledged alert is still shown";
    }
}

// Clicking the bubble brings the window forward and leaves the alert on.
TEST(NotifierConsole, ClickingTheBubbleBringsTheWindow) {
    ConsoleOnBus on;
    ASSERT_TRUE(on.recorder.ok());
    on.c().handleIncoming("HELLO", "127.0.0.1");
    ASSERT_TRUE(on.recorder.waitFor(notifies(1)));
    ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return on.c().values().ackShown; }));
    const int before = on.c().values().attentionRequests;
    ASSERT_TRUE(on.recorder.invokeAction(on.recorder.log().only("Notify").at(0).id, "default"));
    ASSERT_TRUE(runUiUntil(on.headless.app,
                           [&] { return on.c().values().attentionRequests == before + 1; }));
    EXPECT_TRUE(on.ringing());
    EXPECT_TRUE(on.c().values().ackShown);
    ASSERT_TRUE(on.c().ack());
}

// A bubble of an acknowledged alert that the server left on screen cannot
// end the next alert: its ACK is ignored, the new bubble's is not.
TEST(NotifierConsole, AnOldBubblesAckLeavesTheNextAlertOn) {
    NotificationServerOptions keepsBubbles;
    keepsBubbles.honoursClose = false;
    ConsoleOnBus on;
    ASSERT_TRUE(on.recorder.startServer(keepsBubbles));
    on.c().handleIncoming("FIRST", "127.0.0.1");
    ASSERT_TRUE(on.recorder.waitFor(notifies(1)));
    ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return on.c().values().ackShown; }));
    ASSERT_TRUE(on.c().ack());
    ASSERT_TRUE(on.recorder.waitFor(
        [](const NotificationLog& log) { return log.count("CloseNotification") == 1; }));
    const std::uint32_t old = on.recorder.log().only("Notify").at(0).id;

    on.c().handleIncoming("SECOND", "127.0.0.1");
    ASSERT_TRUE(on.recorder.waitFor(notifies(2)));
    ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return on.c().values().ackShown; }));
    const std::uint32_t current = on.recorder.log().only("Notify").at(1).id;
    ASSERT_NE(current, old);
    ASSERT_TRUE(on.recorder.invokeAction(old, "ACK"));
    // The new bubble's ACK comes after the old one's on the same connection:
    // once it has ended the alert, the old one has been handled too.
    ASSERT_TRUE(on.recorder.invokeAction(current, "default"));
    const int before = on.c().values().attentionRequests;
    ASSERT_TRUE(runUiUntil(on.headless.app,
                           [&] { return on.c().values().attentionRequests > before; }));
    EXPECT_TRUE(on.ringing()) << "the old bubble's ACK ended the new alert";
    ASSERT_TRUE(on.c().ack());
}

}  // namespace
}  // namespace talvik::console
