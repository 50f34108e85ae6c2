// The console's view-model at start and under the user's intents: the
// values the window shows, the squelch written through to the pager state,
// the links, the About dialog and the one change notification.
#include <gtest/gtest.h>

#include <functional>

#include "alert/pager_state.h"
#include "console/headless_console.h"

namespace talvik::console {
namespace {

using testing::HeadlessConsole;

class ViewModelTest : public ::testing::Test {
protected:
    HeadlessConsole h;
    ConsoleModel& m = h.m();
    const ConsoleValues& v = m.values();
};

TEST_F(ViewModelTest, StartShowsStandbyAndNoAlert) {
    // Nothing posted has run yet: the first tuning's capcode arrives through
    // the queue, so until then the placeholder shows.
    EXPECT_EQ(v.status, "STATUS: STANDBY");
    EXPECT_EQ(v.myCapcode, "...");
    EXPECT_EQ(v.callerId, "NO SIGNAL");
    EXPECT_FALSE(v.ackShown);
    EXPECT_FALSE(m.ack()) << "a hidden ACK cannot be pressed";
    EXPECT_EQ(v.panel, kPanelDark);
    EXPECT_EQ(v.tab, Tab::Rx);
    EXPECT_FALSE(v.aboutOpen);
    EXPECT_FALSE(m.state()->isRinging());
    EXPECT_EQ(h.desktop->notificationCount(), 0u);
    EXPECT_EQ(v.attentionRequests, 0);
}

TEST_F(ViewModelTest, SelectorHoldsTheInjectedFrequenciesReadOnceWithTheFirstSelected) {
    EXPECT_EQ(v.frequencies, testing::kFixedFrequencies);
    EXPECT_EQ(v.frequencies.front(), addressing::kAllChannels);
    EXPECT_EQ(v.frequency, 0);
    EXPECT_EQ(h.interfaceReads, 1) << "the list is read once at start";
    EXPECT_FALSE(m.tune(-1));
    EXPECT_FALSE(m.tune(static_cast<int>(v.frequencies.size())));
    EXPECT_EQ(v.frequency, 0) << "an index out of range selects nothing";
}

TEST_F(ViewModelTest, LinksOpenTheirPagesThroughTheDesktop) {
    m.openSite();
    m.openManual();
    EXPECT_EQ(h.desktop->urls(), (std::vector<std::string>{makerHomePage(), manualPage()}));
    // The manual lives at usage.html at the root of the product's site.
    const std::string manual = manualPage();
    EXPECT_TRUE(manual.starts_with("https://")) << manual;
    EXPECT_TRUE(manual.ends_with("/usage.html")) << manual;
    EXPECT_EQ(manual.find('/', std::string("https://").size()), manual.size() - 11) << manual;
    EXPECT_TRUE(makerHomePage().starts_with("https://")) << makerHomePage();
}

// One notification per change, none for a value set to what it was: the
// window redraws only what changed, and a flood of equal texts costs nothing.
TEST_F(ViewModelTest, EachChangeIsAnnouncedOnceAndNoChangeNotAtAll) {
    int notices = 0;
    m.onChanged([&] { ++notices; });
    const struct {
        const char* name;
        std::function<void()> act;
        int expected;
    } cases[] = {
        {"new status", [&] { m.setStatus("HELLO"); }, 1},
        {"same status", [&] { m.setStatus("HELLO"); }, 0},
        {"tab", [&] { m.selectTab(Tab::Cfg); }, 1},
        {"same tab", [&] { m.selectTab(Tab::Cfg); }, 0},
        {"typed destination", [&] { m.setDestination("(213) 070-6433"); }, 1},
        {"squelch and secret at once", [&] { m.setSquelch(false, "K"); }, 1},
        {"same squelch", [&] { m.setSquelch(false, "K"); }, 0},
        {"attention, each time", [&] { m.requestAttention(); }, 1},
        {"re-selected frequency", [&] { m.tune(0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices = 0;
        c.act();
        EXPECT_EQ(notices, c.expected);
    }
}

// The squelch box and the secret entry write through to the pager state.
TEST_F(ViewModelTest, SquelchStartsOnWithNoSecret) {
    EXPECT_TRUE(v.squelchOn);
    const link::Squelch s = m.state()->readSquelch();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.secret, "");
}

TEST_F(ViewModelTest, EveryChangeStoresTheWholeSecretAsTyped) {
    using namespace std::string_literals;
    const std::string secrets[] = {
        "k",
        "key",
        "ke",  // shorter again: the whole text, not an append
        "  spaced key  ",
        "a::b",
        "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87",  // UTF-8
        "nul\0inside"s,
        "",
    };
    for (const std::string& secret : secrets) {
        m.setSquelch(true, secret);
        EXPECT_EQ(m.state()->readSquelch().secret, secret);
        EXPECT_TRUE(m.state()->readSquelch().enabled);
    }
}

TEST_F(ViewModelTest, ClearingTheSquelchKeepsTheSecretForTicking) {
    m.setSquelch(true, "hunter2");
    m.setSquelch(false, "hunter2");
    EXPECT_FALSE(v.squelchOn);
    EXPECT_EQ(v.secret, "hunter2");
    EXPECT_EQ(m.state()->readSquelch().enabled, false);
    EXPECT_EQ(m.state()->readSquelch().secret, "hunter2");

    m.setSquelch(true, "hunter2");
    EXPECT_TRUE(v.squelchOn);
    EXPECT_EQ(m.state()->readSquelch().enabled, true);
    EXPECT_EQ(m.state()->readSquelch().secret, "hunter2");
}

TEST_F(ViewModelTest, AboutHoldsItsTextsAndTheSiteLink) {
    const AboutTexts t = aboutTexts();
    EXPECT_EQ(t.title, "About");
    EXPECT_EQ(t.heading, "TALVIK " + Version);
    EXPECT_EQ(t.maker, "by ORVANE");
    EXPECT_EQ(t.domain, makerDomain());
    EXPECT_EQ(t.homePage, makerHomePage()) << "where the CFG tab's site link leads";
    EXPECT_EQ(t.dismiss, "Close");
    if (std::string(TALVIK_VERSION) == "DEV") {
        EXPECT_EQ(Version, "DEV");
        EXPECT_EQ(t.heading, "TALVIK DEV");
    }
}

TEST_F(ViewModelTest, ClosingAboutChangesNothingElseEvenDuringAnAlert) {
    // A state a user could have reached: a typed page, squelch off with a
    // secret, the CFG tab shown, and an alert in progress.
    m.setDestination("(323) 223-5786");
    m.setPayload("HELLO");
    m.setSquelch(false, "hunter2");
    m.selectTab(Tab::Cfg);
    m.state()->recordIncoming("PING", "(323) 223-5786");
    m.setAckShown(true);

    ConsoleValues before = v;
    const auto incomingBefore = m.state()->readIncoming();
    m.showAbout();
    EXPECT_TRUE(v.aboutOpen);
    m.showAbout();  // again while it is open: still the one dialog
    EXPECT_TRUE(v.aboutOpen);
    m.closeAbout();

    EXPECT_FALSE(v.aboutOpen);
    EXPECT_EQ(v.destination, before.destination);
    EXPECT_EQ(v.payload, before.payload);
    EXPECT_EQ(v.secret, before.secret);
    EXPECT_EQ(v.squelchOn, before.squelchOn);
    EXPECT_EQ(v.tab, before.tab);
    EXPECT_EQ(v.ackShown, before.ackShown);
    EXPECT_EQ(v.status, before.status);
    EXPECT_EQ(m.state()->readIncoming(), incomingBefore);
    EXPECT_TRUE(m.state()->isRinging()) << "the alert goes on";
    EXPECT_TRUE(h.desktop->urls().empty());
    EXPECT_EQ(h.desktop->notificationCount(), 0u);
}

}  // namespace
}  // namespace talvik::console
