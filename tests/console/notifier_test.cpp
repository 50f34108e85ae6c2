// The desktop notifier against a recording notification server on a private
// bus: what each Notify carries, per the server's capabilities; the bubble
// policy's steps as D-Bus calls (one page bubble, the newest, and a notice);
// the burst limit and its count of the pages folded; a server that hangs,
// goes, comes back, or a bus that restarts; and, through the headless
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
        {{"body", "body-markup", "actions", "persistence"}, escaped, ackActions,
         BodyRendering::Gnome},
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
        for (std::size_t i = 0; i < cases.size(); ++i) {
            notifier.notify(cases[i].title, cases[i].body);
            ASSERT_TRUE(recorder.waitFor(notifies(i + 1)));
            const auto call = recorder.log().only("Notify").at(i);
            EXPECT_EQ(call.summary, cases[i].wantSummary) << i;
            EXPECT_EQ(call.body, cases[i].wantBody) << i;
            notifier.closeAll();  // a new episode: no count of the page before
        }
        ASSERT_TRUE(notifier.waitIdle(30s));
        EXPECT_EQ(notifier.counts().failed, 0u);
    }
}

// The copies of one page make one bubble; another page closes it and shows
// itself, counting the first: one page bubble, never replaced (GNOME would
// drop its buttons).
TEST(Notifier, OnePageBubbleTheNewest) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    for (int i = 0; i < 3; ++i) notifier.notify(kTitle, "HELLO");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    notifier.notify(kTitle, "SECOND");
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    notifier.notify(kTitle, "SECOND");                    // a late copy
    notifier.notify("SIGNAL: (213) 070-6434", "HELLO");  // another caller, another page
    ASSERT_TRUE(recorder.waitFor(notifies(3)));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto log = recorder.log();
    const auto calls = log.only("Notify");
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& c : calls) EXPECT_EQ(c.replacesId, 0u);
    EXPECT_EQ(calls[0].body, "HELLO");
    EXPECT_EQ(calls[1].body, "SECOND\n+1 MORE");
    EXPECT_EQ(calls[2].body, "HELLO\n+2 MORE");
    const auto closes = log.only("CloseNotification");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].id, calls[0].id);
    EXPECT_EQ(closes[1].id, calls[1].id);
    ASSERT_EQ(log.open.size(), 1u);
    EXPECT_EQ(log.open.begin()->first, calls[2].id);
    EXPECT_EQ(notifier.counts().shown, 3u);
}

// A flood: at most a burst of bubbles, then the newest goes out once the
// window allows, saying how many pages came before it; one bubble is left.
TEST(Notifier, FloodIsCoalescedAndCounted) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    ASSERT_TRUE(notifier.waitIdle(30s));  // connected
    constexpr int kFlood = 100;
    for (int i = 0; i < kFlood; ++i) notifier.notify(kTitle, "MSG " + std::to_string(i));
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
        const auto calls = log.only("Notify");
        return !calls.empty() && calls.back().body.starts_with("MSG 99");
    }));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto log = recorder.log();
    const auto calls = log.only("Notify");
    // How many went with the burst depends on the machine's pace; the
    // window's timing is the policy's test.
    EXPECT_LE(calls.size(), 11u);
    EXPECT_EQ(calls.back().body, "MSG 99\n+99 MORE");
    EXPECT_EQ(log.open.size(), 1u);
    EXPECT_EQ(log.count("CloseNotification"), calls.size() - 1);
    const auto counts = notifier.counts();
    EXPECT_EQ(counts.shown, calls.size());
    EXPECT_EQ(counts.shown + counts.coalesced, static_cast<std::uint64_t>(kFlood));
}

// A notice: normal urgency, no buttons, its own expiry; the next notice takes
// its place and the page bubble stays; ACK closes both.
TEST(Notifier, NoticesArePlainBubblesBesideThePage) {
    NotificationRecorder recorder(
        withCapabilities({"body", "body-markup", "actions", "persistence"}));
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    notifier.notify(kTitle, "HELLO");
    notifier.notice("NO SOUND ON THIS STATION", "pages flash & ring");
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    notifier.notice("NO SOUND ON THIS STATION", "again");
    ASSERT_TRUE(recorder.waitFor(notifies(3)));
    ASSERT_TRUE(notifier.waitIdle(30s));
    auto log = recorder.log();
    const auto calls = log.only("Notify");
    EXPECT_EQ(calls[0].hints.at("urgency"), "2");
    EXPECT_EQ(calls[0].expireTimeout, 0);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(calls[i].hints.at("urgency"), "1") << i;
        EXPECT_TRUE(calls[i].actions.empty()) << i;
        EXPECT_EQ(calls[i].expireTimeout, -1) << i;
    }
    EXPECT_EQ(calls[1].body, "pages flash &amp; ring");
    ASSERT_EQ(log.only("CloseNotification").size(), 1u);
    EXPECT_EQ(log.only("CloseNotification")[0].id, calls[1].id);
    EXPECT_EQ(log.open.size(), 2u);
    EXPECT_TRUE(log.open.contains(calls[0].id)) << "a notice closed the page";

    notifier.closeAll();
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& l) { return l.open.empty(); }));
    notifier.notify(kTitle, "HELLO");
    ASSERT_TRUE(recorder.waitFor(notifies(4)));
    EXPECT_EQ(recorder.log().only("Notify").back().body, "HELLO") << "ACK began a new episode";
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
    EXPECT_EQ(recorder.log().only("Notify").back().body, "LATER\n+1 MORE");
}

// The server goes mid-episode (idle, inside a call, or with the whole bus)
// and comes back: the next page reaches the new one as a new bubble, after
// its capabilities were read, and only one bubble of ours stands there.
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
                break;
            case Loss::BusRestarted:
                ASSERT_TRUE(recorder.restartBus());
                recorder.stopServer();
                ASSERT_TRUE(recorder.startServer(withCapabilities({"body"})));
                break;
        }
        notifier.notify(kTitle, "HELLO & <MORE>");
        ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
            const auto calls = log.only("Notify");
            return calls.back().body.starts_with("HELLO & <MORE>\n+");
        }));
        ASSERT_TRUE(notifier.waitIdle(30s));
        const auto log = recorder.log();
        const auto calls = log.only("Notify");
        const int newRun = calls.back().server;
        EXPECT_GT(newRun, calls.front().server);
        for (const auto& c : calls) EXPECT_EQ(c.replacesId, 0u);
        // Read again: the new server reads no markup, so the text goes literally.
        std::size_t newCaps = 0;
        for (const auto& c : log.only("GetCapabilities")) newCaps += c.server == newRun;
        EXPECT_EQ(newCaps, 1u);
        EXPECT_EQ(log.open.size(), 1u);
        if (loss == Loss::BusRestarted) {
            EXPECT_EQ(notifier.counts().connections, 2u);
        }
    }
}

// A server restarted while a page is on show gets that page again at once:
// the user keeps a bubble to ACK.
TEST(Notifier, ARestartedServerShowsThePageAgain) {
    NotificationRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    Notifier notifier(optionsFor(recorder));
    notifier.notify(kTitle, "HELLO");
    ASSERT_TRUE(recorder.waitFor(notifies(1)));
    ASSERT_TRUE(notifier.waitIdle(30s));  // the answer is in: the page is on show
    recorder.stopServer();
    ASSERT_TRUE(recorder.startServer());
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    const auto log = recorder.log();
    EXPECT_EQ(log.only("Notify").back().body, "HELLO");
    EXPECT_EQ(log.only("Notify").back().actions.size(), 4u);
    EXPECT_EQ(log.open.size(), 1u);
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
    notifier.notice("NOTICE", "N");
    ASSERT_TRUE(recorder.waitFor(notifies(2)));
    notifier.closeAll();
    ASSERT_TRUE(recorder.waitFor([](const NotificationLog& log) {
        return log.open.empty() && log.count("CloseNotification") == 2;
    }));
    notifier.notify(kTitle, "A");
    ASSERT_TRUE(recorder.waitFor(notifies(3)));
    EXPECT_EQ(recorder.log().only("Notify").back().replacesId, 0u);
}

}  // namespace
}  // namespace talvik::console
