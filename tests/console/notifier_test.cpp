// The desktop notifier against a recording notification server on a private
// bus: what each Notify carries, per the server's capabilities; one bubble
// per page; the burst limit and its count of the pages folded; a server that
// hangs, goes, comes back, or a bus that restarts; and, through the headless
// console, a bubble's ACK ending the alert and the alert's bubbles closing.
#include "console/notifier.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alert/ring_cycle.h"
#include "console/app.h"
#include "console/headless_console.h"
#include "console/identity.h"
#include "support/notification_recorder.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using talvik::testing::BodyRendering;
using talvik::testing::NotificationCall;
using talvik::testing::NotificationLog;
using talvik::testing::NotificationRecorder;
using talvik::testing::NotificationServerOptions;

constexpr char kTitle[] = "SIGNAL: (213) 070-6433";

NotifierOptions optionsFor(const NotificationRecorder& recorder) {
    NotifierOptions options;
    const auto png = resourceIconPng();
    options.iconPng.assign(png.begin(), png.end());
    options.desktopEntry = "net.orvane.talvik";
    options.busAddress = recorder.busAddressSource();
    return options;
}

auto notifies(std::size_t n) {
    return [n](const NotificationLog& log) { return log.count("Notify") >= n; };
}

// The pages one bubble stands for: itself and the "+N MORE" it says.
std::uint64_t pagesOf(const NotificationCall& call) {
    const auto at = call.body.rfind("\n+");
    if (at == std::string::npos) return 1;
    return 1 + std::stoull(call.body.substr(at + 2));
}

NotificationServerOptions withCapabilities(std::vector<std::string> caps) {
    NotificationServerOptions options;
    options.capabilities = std::move(caps);
    return options;
}

TEST(Notifier, CarriesWhatAPagerNeeds) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    notifier.notify(kTitle, "HELLO");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    const NotificationCall call = recorder.log().only("Notify").at(0);
    EXPECT_EQ(call.appName, "talvik");
    EXPECT_EQ(call.appIcon, "");
    EXPECT_EQ(call.summary, kTitle);
    EXPECT_EQ(call.body, "HELLO");
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.expireTimeout, 0) << "the bubble must not expire";
    EXPECT_EQ(call.hints.at("urgency"), "2") << "critical";
    EXPECT_EQ(call.hints.at("category"), "im.received");
    EXPECT_EQ(call.hints.at("desktop-entry"), "net.orvane.talvik");
    // The 512x512 picture goes out scaled down, 16 KiB instead of 1 MiB.
    EXPECT_EQ(call.hints.at("image-data"),
              "64x64 stride 256 alpha true bits 8 channels 4 bytes 16384");
}

// What reaches the server depends on what it says it reads, and the user
// sees the page as it arrived: on a GNOME-like server (five named entities
// only) and on one without body markup alike.
TEST(Notifier, BodyAndActionsFollowTheServersCapabilities) {
    const std::string hostile = "<b>\"DON'T\" BE LATE</b> & <a href='x'>1 < 2 > 0</a> &#39;";
    const std::string escaped =
        "&lt;b&gt;\"DON'T\" BE LATE&lt;/b&gt; &amp; &lt;a href='x'&gt;1 &lt; 2 &gt; 0&lt;/a&gt; "
        "&amp;#39;";
    const std::vector<std::string> ackActions = {"default", "SHOW", "ACK", "ACK"};
    struct Case {
        std::vector<std::string> caps;
        std::string wantBody;
        std::vector<std::string> wantActions;
        BodyRendering rendering;
    };
    const std::vector<Case> cases = {
        {{"body", "body-markup", "actions"}, escaped, ackActions, BodyRendering::Gnome},
        {{"body", "body-markup"}, escaped, {}, BodyRendering::Gnome},
        {{"body", "actions"}, hostile, ackActions, BodyRendering::Literal},
        {{"body"}, hostile, {}, BodyRendering::Literal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.caps));
        NotificationRecorder recorder(withCapabilities(c.caps));
        ASSERT_TRUE(recorder.ok());
        Notifier notifier(optionsFor(recorder));
        notifier.notify(kTitle, hostile);
        ASSERT_TRUE(recorder.waitFor(notifies(1)));
        const auto call = recorder.log().only("Notify").at(0);
        EXPECT_EQ(call.body, c.wantBody);
        EXPECT_EQ(talvik::testing::renderBody(call.body, c.rendering), hostile);
        EXPECT_EQ(call.actions, c.wantActions);
        EXPECT_EQ(recorder.log().count("GetCapabilities"), 1u);
    }
}

// Invalid UTF-8 and NUL are mended the same whatever the server reads; the
// title is never escaped.
TEST(Notifier, UntrustedBytesArriveValid) {
    struct Case {
        std::string title, body, wantSummary, wantBody;
    };
    const std::vector<Case> cases = {
        {kTitle, "A\0B\xFF\xC0\x80 \xED\xA0\x80 \xE2\x82"s, kTitle,
         "AB\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
         "\xEF\xBF\xBD"},
        {"SIGNAL: <b>\0\xF8"s, "Καλημέρα 你好 \xF0\x9F\x93\x9F", "SIGNAL: <b>\xEF\xBF\xBD",
         "Καλημέρα 你好 \xF0\x9F\x93\x9F"},
    };
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "no body-markup");
        NotificationRecorder recorder(
            withCapabilities(markup ? std::vector<std::string>{"body", "body-markup"}
                                    : std::vector<std::string>{"body"}));
        ASSERT_TRUE(recorder.ok());
        Notifier notifier(optionsFor(recorder));
        for (const auto& c : cases) notifier.notify(c.title, c.body);
        ASSERT_TRUE(recorder.waitFor(notifies(cases.size())));
        const auto calls = recorder.log().only("Notify");
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(calls.at(i).summary, cases[i].wantSummary) << i;
            EXPECT_EQ(calls.at(i).body, cases[i].wantBody) << i;
        }
        ASSERT_TRUE(notifier.waitIdle(30s));
        EXPECT_EQ(notifier.counts().failed, 0u);
    }
}

// The copies of one page share a bubble; another page gets its own and
// never takes the first one's, even when the first page comes again later.
TEST(Notifier, OneBubblePerPage) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    for (int i = 0; i < 3; ++i) notifier.notify(kTitle, "HELLO");
    notifier.notify(kTitle, "SECOND");
    notifier.notify(kTitle, "HELLO");
    notifier.notify("SIGNAL: (213) 070-6434", "HELLO");  // another caller, another page
    ASSERT_TRUE(recorder.waitFor(notifies(6)));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto log = recorder.log();
    const auto calls = log.only("Notify");
    ASSERT_EQ(calls.size(), 6u);
    const std::uint32_t hello = calls[0].id;
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, hello);
    EXPECT_EQ(calls[2].replacesId, hello);
    EXPECT_EQ(calls[3].replacesId, 0u);
    EXPECT_NE(calls[3].id, hello);
    EXPECT_EQ(calls[4].replacesId, hello) << "the first page's bubble, not the second's";
    EXPECT_EQ(calls[5].replacesId, 0u);
    EXPECT_EQ(log.open.size(), 3u);
    EXPECT_EQ(notifier.counts().shown, 6u);
}

// A flood: at most a burst of calls, then the newest goes out once the
// window allows, saying how many pages it stands for; every page is counted
// by exactly one bubble.
TEST(Notifier, FloodIsCoalescedAndCounted) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    constexpr int kFlood = 100;
    for (int i = 0; i < kFlood; ++i) notifier.notify(kTitle, "MSG " + std::to_string(i));
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
        const auto calls = log.only("Notify");
        return !calls.empty() && calls.back().body.starts_with("MSG 99");
    }));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto calls = recorder.log().only("Notify");
    EXPECT_LE(calls.size(), 11u);
    EXPECT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().body, "MSG 99\n+" + std::to_string(pagesOf(calls.back()) - 1) + " MORE");
    std::uint64_t pages = 0;
    for (const auto& c : calls) pages += pagesOf(c);
    EXPECT_EQ(pages, static_cast<std::uint64_t>(kFlood));
    // The latest waited for the window: not sent with the burst.
    EXPECT_GE(calls.back().arrived - calls.front().arrived, 500ms);
    const auto counts = notifier.counts();
    EXPECT_EQ(counts.shown, calls.size());
    EXPECT_EQ(counts.shown + counts.coalesced, static_cast<std::uint64_t>(kFlood));
}

// Copies of one page folded together count as one page.
TEST(Notifier, FoldedCopiesOfOnePageCountOnce) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    NotifierOptions options = optionsFor(recorder);
    options.burst = 1;
    Notifier notifier(std::move(options));
    notifier.notify(kTitle, "FIRST");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    // The window is full now: these wait and fold into the last.
    for (const char* body : {"A", "A", "B", "A", "A"}) notifier.notify(kTitle, body);
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto calls = recorder.log().only("Notify");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].body, "A\n+1 MORE");
}

// No server on the bus: calls fail on the notifier's thread, none on the
// caller's; a server that appears later gets the next notification.
TEST(Notifier, NoServerDropsSilentlyAndALaterServerIsUsed) {
    NotificationRecorder recorder(std::nullopt);
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    for (int i = 0; i < 5; ++i) notifier.notify(kTitle, "EARLY");
    ASSERT_TRUE(notifier.waitIdle(30s));
    EXPECT_EQ(notifier.counts().shown, 0u);
    EXPECT_GE(notifier.counts().failed, 1u);

    ASSERT_TRUE(recorder.startServer());
    notifier.notify(kTitle, "LATER");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    EXPECT_EQ(recorder.log().only("Notify").back().body, "LATER");
}

// The server goes mid-episode (idle, inside a call, or with the whole bus)
// and comes back: the next page goes to the new one as a new bubble, after
// its capabilities were read; nothing is shown twice.
TEST(Notifier, ServerOrBusGoneMidEpisodeTheNextPageReachesTheNewOne) {
    enum class Loss { ServerKilled, ServerKilledInsideACall, BusRestarted };
    for (const Loss loss : {Loss::ServerKilled, Loss::ServerKilledInsideACall, Loss::BusRestarted}) {
        SCOPED_TRACE(static_cast<int>(loss));
        NotificationRecorder recorder;
        ASSERT_TRUE(recorder.ok());
        Notifier notifier(optionsFor(recorder));
        notifier.notify(kTitle, "HELLO");
        ASSERT_TRUE(recorder.waitFor(notifies(1)));
        ASSERT_TRUE(notifier.waitIdle(30s));
        std::size_t lost = 0;
        switch (loss) {
            case Loss::ServerKilled:
                recorder.stopServer();
                ASSERT_TRUE(recorder.startServer(withCapabilities({"body"})));
                break;
            case Loss::ServerKilledInsideACall:
                recorder.setHang(true);
                notifier.notify(kTitle, "STUCK");
                ASSERT_TRUE(recorder.waitFor(notifies(2)));
                recorder.stopServer();
                // The call ends with the server; no server is there to retry on.
                ASSERT_TRUE(notifier.waitIdle(30s));
                recorder.setHang(false);
                ASSERT_TRUE(recorder.startServer(withCapabilities({"body"})));
                lost = 1;
                break;
            case Loss::BusRestarted:
                ASSERT_TRUE(recorder.restartBus());
                recorder.stopServer();
                ASSERT_TRUE(recorder.startServer(withCapabilities({"body"})));
                break;
        }
        // The same page again, then another.
        notifier.notify(kTitle, "HELLO & <MORE>");
        notifier.notify(kTitle, "HELLO");
        ASSERT_TRUE(recorder.waitFor(notifies(3 + lost)));
        ASSERT_TRUE(notifier.waitIdle(30s));
        const auto log = recorder.log();
        const auto calls = log.only("Notify");
        ASSERT_EQ(calls.size(), 3u + lost);
        const int newRun = calls.back().server;
        EXPECT_GT(newRun, calls.front().server);
        for (std::size_t i = 1 + lost; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].server, newRun) << i;
            EXPECT_EQ(calls[i].replacesId, 0u) << "an old server's id means nothing to the new";
        }
        // Read again: the new server reads no markup, so the text goes literally.
        EXPECT_EQ(calls[1 + lost].body, "HELLO & <MORE>");
        std::size_t newCaps = 0;
        for (const auto& c : log.only("GetCapabilities")) newCaps += c.server == newRun;
        EXPECT_EQ(newCaps, 1u);
        EXPECT_EQ(log.open.size(), 2u);
        if (loss == Loss::BusRestarted) {
            EXPECT_EQ(notifier.counts().connections, 2u);
        }
    }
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
    std::uint64_t pages = 0;
    for (const auto& c : calls) pages += pagesOf(c);
    EXPECT_EQ(pages, 51u);
}

// What the window waits for before it redraws: the server's answer to the
// Notify, not only the call leaving; a hung server keeps it waiting no
// longer than the patience given.
TEST(Notifier, DeliveredIsTheServersAnswer) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    App app(appMetadata());
    DesktopNotifier desktop = makeDesktopNotifier(app.metadata(), resourceIconPng(), {},
                                                  recorder.busAddressSource());
    ASSERT_TRUE(desktop.delivered(30s));  // connected, nothing in hand
    recorder.setHang(true);
    desktop.sink(kTitle, "DELIVERED");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    EXPECT_FALSE(desktop.delivered(200ms)) << "the answer cannot have come";
    recorder.setHang(false);
    EXPECT_TRUE(desktop.delivered(30s));
}

// Closing the program while the server hangs does not wait out the call's
// timeout.
TEST(Notifier, DestructorDoesNotWaitForAHungServer) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    recorder.setHang(true);
    auto notifier = std::make_unique<Notifier>(optionsFor(recorder));
    notifier->notify(kTitle, "STUCK");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    const auto start = std::chrono::steady_clock::now();
    notifier.reset();
    // Generous next to the second it takes, far below the 25 s timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// closeAll closes every bubble shown, and a page after it gets a new one.
TEST(Notifier, CloseAllClosesEveryBubbleShown) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    notifier.notify(kTitle, "A");
    notifier.notify(kTitle, "B");
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    notifier.closeAll();
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
        return log.open.empty() && log.count("CloseNotification") == 2;
    }));
    notifier.notify(kTitle, "A");
    ASSERT_TRUE(recorder.waitFor(notifies(3)));
    EXPECT_EQ(recorder.log().only("Notify").back().replacesId, 0u);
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
        app.setNotificationSink(desktop.sink, desktop.close);
    }
    ~ConsoleOnBus() { alert::waitForRingThreads(0, 30s); }
    ConsoleModel& c() { return headless.m(); }
    bool ringing() { return c().state()->isRinging(); }
};

// Two pages (the first as three copies) leave two bubbles; ACK, from the
// window or from either bubble, ends the alert as the ACK button does and
// closes both bubbles.
TEST(NotifierConsole, AckFromWindowOrBubbleEndsTheAlertAndClosesItsBubbles) {
    enum class Ack { Window, FirstBubble, SecondBubble };
    for (const Ack ack : {Ack::Window, Ack::FirstBubble, Ack::SecondBubble}) {
        SCOPED_TRACE(static_cast<int>(ack));
        ConsoleOnBus on;
        ASSERT_TRUE(on.recorder.ok());
        for (int i = 0; i < 3; ++i) on.c().handleIncoming("HELLO", "127.0.0.1");
        on.c().handleIncoming("DON'T BE LATE", "127.0.0.2");
        ASSERT_TRUE(on.recorder.waitFor([](const NotificationLog& log) {
            return log.count("Notify") == 4 && log.open.size() == 2;
        }));
        ASSERT_TRUE(runUiUntil(on.headless.app, [&] { return on.c().values().ackShown; }));
        ASSERT_TRUE(on.ringing());

        const auto bubbles = on.recorder.log().open;
        std::vector<std::uint32_t> ids;
        for (const auto& [id, call] : bubbles) ids.push_back(id);
        ASSERT_EQ(ids.size(), 2u);
        switch (ack) {
            case Ack::Window:
                ASSERT_TRUE(on.c().ack());
                break;
            case Ack::FirstBubble:
                ASSERT_TRUE(on.recorder.invokeAction(ids[0], "ACK"));
                break;
            case Ack::SecondBubble:
                ASSERT_TRUE(on.recorder.invokeAction(ids[1], "ACK"));
                break;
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

// The icon scaling, alone.
std::vector<std::uint8_t> pngOf(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x80808080);
    gchar* buffer = nullptr;
    gsize size = 0;
    std::vector<std::uint8_t> png;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
        png.assign(buffer, buffer + size);
        g_free(buffer);
    }
    g_object_unref(pixbuf);
    return png;
}

TEST(ScaledIcon, ScalesDownKeepingProportionsAndNeverUp) {
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    for (const Case c : {Case{512, 512, 64, 64}, Case{200, 100, 64, 32}, Case{100, 300, 21, 64},
                         Case{16, 16, 16, 16}, Case{64, 1, 64, 1}, Case{1000, 2, 64, 1}}) {
        const auto icon = scaledIcon(pngOf(c.width, c.height), 64);
        ASSERT_TRUE(icon) << c.width << "x" << c.height;
        EXPECT_EQ(icon->width, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(icon->height, c.wantHeight) << c.width << "x" << c.height;
        EXPECT_EQ(icon->rgba.size(), std::size_t(c.wantWidth) * c.wantHeight * 4);
    }
}

TEST(ScaledIcon, OurIconKeepsItsTransparentCornerAndOpaqueMiddle) {
    const auto icon = scaledIcon(resourceIconPng(), 64);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 64);
    EXPECT_EQ(icon->rgba[3], 0) << "top-left corner is transparent";
    const std::size_t middle = (32 * 64 + 32) * 4;
    EXPECT_GT(icon->rgba[middle + 3], 0) << "the pager's body is opaque";
}

TEST(ScaledIcon, BytesThatDoNotDecodeGiveNothing) {
    const auto png = resourceIconPng();
    const std::vector<std::uint8_t> garbage(1000, 0xAB);
    EXPECT_FALSE(scaledIcon({}, 64));
    EXPECT_FALSE(scaledIcon(garbage, 64));
    EXPECT_FALSE(scaledIcon(png.first(100), 64)) << "a cut PNG";
    EXPECT_FALSE(scaledIcon(png, 0));
}

}  // namespace
}  // namespace talvik::console
