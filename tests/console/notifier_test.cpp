// The desktop notifier against a private session bus and a recording
// notification server: what each Notify call carries, bubble replacement,
// untrusted text end to end, the burst limit, and that a missing or hung
// server never holds up the caller.
#include "console/notifier.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/app.h"
#include "console/identity.h"
#include "console/notification_bus.h"

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using testing_bus::NotificationServer;
using testing_bus::Record;
using Records = std::vector<Record>;

std::vector<Record> notifyCalls(const Records& all) {
    std::vector<Record> out;
    for (const auto& r : all) {
        if (r.at("call") == "Notify") out.push_back(r);
    }
    return out;
}

auto atLeastNotifies(std::size_t n) {
    return [n](const Records& all) { return notifyCalls(all).size() >= n; };
}

NotifierOptions talvikOptions() {
    NotifierOptions options;
    const auto png = resourceIconPng();
    options.iconPng.assign(png.begin(), png.end());
    return options;
}

class NotifierTest : public testing::Test {
protected:
    void SetUp() override {
        // Before any notifier thread connects: the private bus, never the user's.
        ASSERT_FALSE(testing_bus::privateBusAddress().empty()) << "dbus-daemon did not start";
    }
};

TEST_F(NotifierTest, CarriesTitleBodyAppNameAndSmallIcon) {
    NotificationServer server;
    ASSERT_TRUE(server.waitReady());
    Notifier notifier(talvikOptions());
    notifier.notify("SIGNAL: (213) 070-6433", "HELLO");
    ASSERT_TRUE(server.waitFor(atLeastNotifies(1)));
    const Record call = notifyCalls(server.calls()).at(0);
    EXPECT_EQ(call.at("app_name"), "talvik");
    EXPECT_EQ(call.at("summary"), "SIGNAL: (213) 070-6433");
    EXPECT_EQ(call.at("body"), "HELLO");
    EXPECT_EQ(call.at("replaces_id"), "0");
    ASSERT_TRUE(call.count("image_width")) << "no image-data hint; hints: " << call.at("hints");
    // The 512x512 picture goes out scaled down, 16 KiB instead of 1 MiB.
    EXPECT_EQ(call.at("image_width"), "64");
    EXPECT_EQ(call.at("image_height"), "64");
    EXPECT_EQ(call.at("image_rowstride"), "256");
    EXPECT_EQ(call.at("image_channels"), "4");
    EXPECT_EQ(call.at("image_bits"), "8");
    EXPECT_EQ(call.at("image_alpha"), "true");
    EXPECT_EQ(call.at("image_bytes"), "16384");
}

TEST_F(NotifierTest, EqualNotificationReplacesItsBubbleAndANewOneGetsItsOwn) {
    NotificationServer server;
    ASSERT_TRUE(server.waitReady());
    Notifier notifier(talvikOptions());
    // One page as three copies, then another page, then the first text again.
    for (int i = 0; i < 3; ++i) notifier.notify("SIGNAL: (213) 070-6433", "HELLO");
    notifier.notify("SIGNAL: (213) 070-6433", "SECOND");
    notifier.notify("SIGNAL: (213) 070-6433", "HELLO");
    ASSERT_TRUE(server.waitFor(atLeastNotifies(5)));
    const auto calls = notifyCalls(server.calls());
    ASSERT_EQ(calls.size(), 5u);
    const std::string firstId = calls[0].at("id");
    EXPECT_EQ(calls[0].at("replaces_id"), "0");
    EXPECT_EQ(calls[1].at("replaces_id"), firstId);
    EXPECT_EQ(calls[2].at("replaces_id"), firstId);
    EXPECT_EQ(calls[3].at("body"), "SECOND");
    EXPECT_EQ(calls[3].at("replaces_id"), "0");
    EXPECT_NE(calls[3].at("id"), firstId);
    EXPECT_EQ(calls[4].at("body"), "HELLO");
    EXPECT_EQ(calls[4].at("replaces_id"), "0") << "only the previous notification is replaced";
    // The server records a call before it answers; the count follows the answer.
    ASSERT_TRUE(notifier.waitIdle(30s));
    EXPECT_EQ(notifier.counts().shown, 5u);
}

// Bytes from the network reach the server as the literal text that arrived:
// markup escaped, invalid UTF-8 replaced, NUL dropped; the call never fails.
TEST_F(NotifierTest, UntrustedTextArrivesLiteralAndValid) {
    using namespace std::string_literals;
    struct Case {
        std::string title, body, wantSummary, wantBody;
    };
    const std::vector<Case> cases = {
        {"SIGNAL: (213) 070-6433", "<b>BOLD</b> & <a href=\"http://x/\">link</a>",
         "SIGNAL: (213) 070-6433",
         "&lt;b&gt;BOLD&lt;/b&gt; &amp; &lt;a href=&quot;http://x/&quot;&gt;link&lt;/a&gt;"},
        {"SIGNAL: (213) 070-6433", "<img src='file:///etc/passwd'/>", "SIGNAL: (213) 070-6433",
         "&lt;img src=&#39;file:///etc/passwd&#39;/&gt;"},
        {"SIGNAL: (213) 070-6433", "A\0B\xFF\xC0\x80 \xED\xA0\x80 \xE2\x82"s,
         "SIGNAL: (213) 070-6433",
         "AB\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
         "\xEF\xBF\xBD"},
        {"SIGNAL: \0\xF8"s, "Καλημέρα 你好 \xF0\x9F\x93\x9F", "SIGNAL: \xEF\xBF\xBD",
         "Καλημέρα 你好 \xF0\x9F\x93\x9F"},
    };
    NotificationServer server;
    ASSERT_TRUE(server.waitReady());
    Notifier notifier(talvikOptions());
    for (const auto& c : cases) notifier.notify(c.title, c.body);
    ASSERT_TRUE(server.waitFor(atLeastNotifies(cases.size())));
    const auto calls = notifyCalls(server.calls());
    ASSERT_EQ(calls.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(calls[i].at("summary"), cases[i].wantSummary) << i;
        EXPECT_EQ(calls[i].at("body"), cases[i].wantBody) << i;
    }
    ASSERT_TRUE(notifier.waitIdle(30s));
    EXPECT_EQ(notifier.counts().failed, 0u);
}

// A flood: at most a burst of ten calls, then only the newest goes out once
// the window allows.
TEST_F(NotifierTest, FloodIsCoalescedToTheLatest) {
    NotificationServer server;
    ASSERT_TRUE(server.waitReady());
    Notifier notifier(talvikOptions());
    constexpr int kFlood = 100;
    for (int i = 0; i < kFlood; ++i)
        notifier.notify("SIGNAL: (213) 070-6433", "MSG " + std::to_string(i));
    ASSERT_TRUE(server.waitFor([](const Records& all) {
        const auto calls = notifyCalls(all);
        return !calls.empty() && calls.back().at("body") == "MSG 99";
    }));
    ASSERT_TRUE(notifier.waitIdle(30s));
    const auto calls = notifyCalls(server.calls());
    EXPECT_LE(calls.size(), 11u);
    EXPECT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().at("body"), "MSG 99");
    // The latest waited for the window: not sent with the burst.
    const double spread = std::stod(calls.back().at("time")) - std::stod(calls.front().at("time"));
    EXPECT_GE(spread, 0.5);
    const auto counts = notifier.counts();
    EXPECT_EQ(counts.shown, calls.size());
    EXPECT_EQ(counts.shown + counts.coalesced, static_cast<std::uint64_t>(kFlood));
}

// No server on the bus: every call fails on the notifier's thread, none on
// the caller's; a server that appears later gets the next notification.
TEST_F(NotifierTest, NoServerDropsSilentlyAndALaterServerIsUsed) {
    Notifier notifier(talvikOptions());
    for (int i = 0; i < 5; ++i) notifier.notify("SIGNAL: (213) 070-6433", "EARLY");
    ASSERT_TRUE(notifier.waitIdle(30s));
    EXPECT_EQ(notifier.counts().shown, 0u);
    EXPECT_GE(notifier.counts().failed, 1u);

    NotificationServer server;
    ASSERT_TRUE(server.waitReady());
    notifier.notify("SIGNAL: (213) 070-6433", "LATER");
    ASSERT_TRUE(server.waitFor(atLeastNotifies(1)));
    const auto calls = notifyCalls(server.calls());
    EXPECT_EQ(calls.back().at("body"), "LATER");
    EXPECT_EQ(calls.back().at("app_name"), "talvik");
}

// Through the application object, as the ring cycle uses it: with the server
// hung inside Notify, fifty notifications are accepted while it stays hung,
// and the newest arrives once it answers again.
TEST_F(NotifierTest, HungServerNeverHoldsUpTheCaller) {
    NotificationServer server(/*blockable=*/true);
    ASSERT_TRUE(server.waitReady());
    server.block();
    App app(appMetadata());
    app.sendNotification("SIGNAL: (213) 070-6433", "FIRST");
    ASSERT_TRUE(server.waitFor([](const Records& all) {
        for (const auto& r : all) {
            if (r.at("call") == "Blocked") return true;
        }
        return false;
    }));
    for (int i = 0; i < 50; ++i) {
        app.sendNotification("SIGNAL: (213) 070-6433", "MSG " + std::to_string(i));
    }
    // All fifty returned while the server is still inside the first call.
    EXPECT_TRUE(notifyCalls(server.calls()).empty());
    server.unblock();
    ASSERT_TRUE(server.waitFor([](const Records& all) {
        const auto calls = notifyCalls(all);
        return !calls.empty() && calls.back().at("body") == "MSG 49";
    }));
    const auto calls = notifyCalls(server.calls());
    EXPECT_EQ(calls.front().at("body"), "FIRST");
    EXPECT_EQ(calls.front().at("app_name"), "talvik");
    EXPECT_LE(calls.size(), 11u) << "the waiting notifications were not bounded";
}

// waitSent ends when the Notify has left for the bus, not when the server
// answers: with the server hung inside the call, one is true, the other not.
TEST_F(NotifierTest, SentIsTheCallLeavingNotItsReply) {
    NotificationServer server(/*blockable=*/true);
    ASSERT_TRUE(server.waitReady());
    Notifier notifier(talvikOptions());
    ASSERT_TRUE(notifier.waitIdle(30s));  // the start-up question answered
    EXPECT_TRUE(notifier.waitSent(0ms));  // nothing in hand
    server.block();
    notifier.notify("SIGNAL: (213) 070-6433", "SENT");
    EXPECT_TRUE(notifier.waitSent(30s));
    ASSERT_TRUE(server.waitFor([](const Records& all) {
        for (const auto& r : all) {
            if (r.at("call") == "Blocked") return true;
        }
        return false;
    }));
    EXPECT_FALSE(notifier.waitIdle(200ms)) << "the reply cannot have come";
    server.unblock();
    EXPECT_TRUE(notifier.waitIdle(30s));
}

// Closing the program while the server hangs does not wait out D-Bus's
// 25-second reply timeout. Ending the call in flight closes the process's
// session bus connection for good, so this runs in a child process of its
// own, with its own private bus and server.
bool destroyWhileServerHangs() {
    NotificationServer server(/*blockable=*/true);
    if (!server.waitReady()) return false;
    server.block();
    auto notifier = std::make_unique<Notifier>(talvikOptions());
    notifier->notify("SIGNAL: (213) 070-6433", "STUCK");
    const bool blocked = server.waitFor([](const Records& all) {
        for (const auto& r : all) {
            if (r.at("call") == "Blocked") return true;
        }
        return false;
    });
    const auto start = std::chrono::steady_clock::now();
    notifier.reset();
    // Generous next to the second it takes, far below the 25 s timeout.
    const bool prompt = std::chrono::steady_clock::now() - start < 15s;
    return blocked && prompt && notifyCalls(server.calls()).empty();
}

TEST_F(NotifierTest, DestructorDoesNotWaitForAHungServer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(destroyWhileServerHangs() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// The icon scaling, alone.
void writeToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::vector<std::uint8_t> pngOf(int width, int height) {
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 0x80);
    std::vector<std::uint8_t> png;
    stbi_write_png_to_func(writeToVector, &png, width, height, 4, rgba.data(), width * 4);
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
