// The console window as built at start, walked as a tree and compared with
// the table of every tab's items, and the CFG tab's squelch wiring.
#include <gtest/gtest.h>

#include "console/headless_console.h"

namespace talvik::console {
namespace {

using testing::describe;
using testing::HeadlessConsole;

// One expected item of a tab: its description and, for a named control, the
// Console member that must point at it.
struct Expected {
    // Compared as a whole with what describe() returns, so a change in wording, style or state
    // flags fails the match.
    std::string item;
    // Null means the item is checked by its description alone.
    const Widget* named = nullptr;
};

// Compares a tab's box with its table, item by item and in order. An ASSERT in here leaves only
// this helper, not the calling test, so a tab with the wrong number of items is reported and the
// rest of the test still runs.
void expectItems(const Widget& box, const std::vector<Expected>& expected, const char* tab) {
    SCOPED_TRACE(tab);
    ASSERT_EQ(box.kind(), Widget::Kind::VBox);
    // The cast is unchecked, so it relies on the kind having been asserted just above.
    const auto& children = static_cast<const Container&>(box).children();
    ASSERT_EQ(children.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(describe(*children[i]), expected[i].item);
        if (expected[i].named) {
            // Compares identity, not content: a second widget with the same description would pass
            // the line above but fail here.
            EXPECT_EQ(children[i].get(), expected[i].named);
        }
    }
}

class ConsoleWindowTest : public ::testing::Test {
protected:
    HeadlessConsole h;
    // Bound from h, so it must stay declared after h; members are initialised in declaration
    // order.
    Console& c = h.c();
};

TEST_F(ConsoleWindowTest, WindowIsFixedSizeWithThreeTabsRxFirst) {
    EXPECT_EQ(c.window.title(), "TALVIK");
    EXPECT_EQ(c.window.width(), 360);
    EXPECT_EQ(c.window.height(), 340);
    EXPECT_TRUE(c.window.fixedSize());
    EXPECT_EQ(c.window.dialog(), nullptr);

    ASSERT_NE(c.window.content(), nullptr);
    // The tab container is the whole content of the window, which is why the tests below reach
    // each tab's items through c.tabs.
    EXPECT_EQ(c.window.content(), c.tabs);
    EXPECT_EQ(describe(*c.tabs), "tabs RX TX CFG selected 0");
}

TEST_F(ConsoleWindowTest, RxTabIsThePanelUnderTheThirteenItems) {
    const Widget& rx = *c.tabs->tabs().at(0).content;
    ASSERT_EQ(rx.kind(), Widget::Kind::Stack);
    const auto& layers = static_cast<const Stack&>(rx).children();
    // Both layers are indexed below, so the count is asserted first.
    ASSERT_EQ(layers.size(), 2u);
    // The panel is the lower layer, in the dark panel colour.
    EXPECT_EQ(layers[0].get(), c.alertPanel);
    EXPECT_EQ(describe(*layers[0]), "rect 20,20,20,255");

    // The hidden ACK button is still a child of the box and counts among the thirteen. Each table
    // row that names a Console member also proves that the member points at the widget really
    // shown.
    expectItems(*layers[1],
                {
                    {"spacer"},
                    {"label 'MY CAPCODE' center mono"},
                    {"label '...' center bold mono selectable", c.myCapcodeLabel},
                    {"spacer"},
                    {"label 'CALLER ID' center mono"},
                    {"label 'NO SIGNAL' center mono selectable", c.callerIdLabel},
                    {"spacer"},
                    {"label 'TUNING' leading regular names 'SELECT FREQUENCY'"},
                    {"select placeholder 'SELECT FREQUENCY' selected 0", c.frequencySelect},
                    {"spacer"},
                    {"button 'ACK' high hidden", c.ackButton},
                    {"label 'STATUS: STANDBY' center mono announced", c.statusLine},
                    {"spacer"},
                },
                "RX");
}

TEST_F(ConsoleWindowTest, TxTabItems) {
    // The text after "names" in a label's description matches the placeholder of the entry in the
    // next row, which ties each label to its field. A changed placeholder therefore has to be
    // changed in both rows.
    expectItems(*c.tabs->tabs().at(1).content,
                {
                    {"spacer"},
                    {"label 'CAPCODE' leading regular names '(XXX) XXX-XXXX or IP addr'"},
                    {"entry '' placeholder '(XXX) XXX-XXXX or IP addr' mono enter-default",
                     c.capcodeEntry},
                    {"label 'PAYLOAD' leading regular names 'MESSAGE (DEFAULT: PING)'"},
                    {"entry '' placeholder 'MESSAGE (DEFAULT: PING)' mono enter-default",
                     c.payloadEntry},
                    {"spacer"},
                    {"button 'TRANSMIT' default", c.transmitButton},
                    {"spacer"},
                },
                "TX");
    // Enter in either entry presses TRANSMIT.
    EXPECT_EQ(c.window.defaultButton(), c.transmitButton);
}

TEST_F(ConsoleWindowTest, CfgTabItems) {
    // The expected link targets come from the same functions the program offers, so the table
    // checks the wiring; the shape of the addresses is checked separately at the end.
    const std::string home = makerHomePage();
    const std::string manual = manualPage();
    expectItems(*c.tabs->tabs().at(2).content,
                {
                    {"spacer"},
                    {"label 'SECURITY SETTINGS' leading regular"},
                    {"check 'ENABLE SQUELCH (FILTER)' ticked", c.squelchCheck},
                    {"entry '' placeholder 'SHARED SECRET KEY' masked", c.secretEntry},
                    {"spacer"},
                    {"label '" + Version + " // BRUTALIST' center mono", c.versionLabel},
                    {"label 'by ORVANE' center mono", c.makerLabel},
                    {"link '" + makerDomain() + "' -> " + home + " center", c.siteLink},
                    {"link 'USER MANUAL' -> " + manual + " center", c.manualLink},
                    {"button 'ABOUT' default", c.aboutButton},
                },
                "CFG");
    // The manual lives at usage.html at the root of the product's site.
    EXPECT_TRUE(manual.starts_with("https://")) << manual;
    EXPECT_TRUE(manual.ends_with("/usage.html")) << manual;
    // The search starts after the 8 characters of the scheme, so it finds the first slash of the
    // path. "/usage.html" is 11 characters long, so a match at size - 11 means no directory stands
    // before the page name.
    EXPECT_EQ(manual.find('/', std::string("https://").size()), manual.size() - 11) << manual;
    EXPECT_TRUE(home.starts_with("https://")) << home;
}

TEST_F(ConsoleWindowTest, DefaultBuildShowsDev) {
    // Converting to std::string compares the characters rather than two pointers. A build given
    // another version skips the test instead of failing it.
    if (std::string(TALVIK_VERSION) != "DEV")
        GTEST_SKIP() << "built with Version " << TALVIK_VERSION;
    EXPECT_EQ(Version, "DEV");
    EXPECT_EQ(c.versionLabel->text(), "DEV // BRUTALIST");
}

TEST_F(ConsoleWindowTest, StartShowsStandbyAndNoAlert) {
    // Nothing posted has run yet: the first tuning's capcode arrives through
    // the queue, so until then the placeholder shows.
    EXPECT_EQ(c.statusLine->text(), "STATUS: STANDBY");
    EXPECT_EQ(c.myCapcodeLabel->text(), "...");
    EXPECT_EQ(c.callerIdLabel->text(), "NO SIGNAL");
    // The button exists from the start and is only hidden, so its pointer can be used before any
    // alert.
    EXPECT_FALSE(c.ackButton->visible());
    EXPECT_FALSE(c.ackButton->tap()) << "a hidden ACK cannot be pressed";
    EXPECT_EQ(c.alertPanel->fill(), kPanelDark);
    EXPECT_FALSE(c.state->isRinging());
    // Together with the attention count below, this shows that building the window has no effect
    // on the desktop before a message arrives.
    EXPECT_EQ(h.desktop->notificationCount(), 0u);
    EXPECT_EQ(c.window.attentionRequests(), 0);
}

TEST_F(ConsoleWindowTest, SelectorHoldsTheInjectedFrequenciesReadOnceWithTheFirstSelected) {
    // The options must equal the injected list in content and order, because the selection checked
    // below is an index into it.
    EXPECT_EQ(c.frequencySelect->options(), testing::kFixedFrequencies);
    EXPECT_EQ(c.frequencySelect->options().front(), addressing::kAllChannels);
    EXPECT_EQ(c.frequencySelect->selectedIndex(), 0);
    EXPECT_EQ(c.frequencySelect->selectedText(), "0.0.0.0 (ALL CHANNELS)");
    EXPECT_EQ(h.interfaceReads, 1) << "the list is read once at start";
}

TEST_F(ConsoleWindowTest, LinksOpenTheirPagesThroughTheDesktop) {
    EXPECT_TRUE(c.siteLink->tap());
    EXPECT_TRUE(c.manualLink->tap());
    // The recorded list is compared whole, so it also proves the order of the two taps and that
    // each opened exactly one page.
    EXPECT_EQ(h.desktop->urls(), (std::vector<std::string>{makerHomePage(), manualPage()}));
}

// The squelch box and the secret entry write through to the pager state.
class SquelchWiringTest : public ConsoleWindowTest {};

TEST_F(SquelchWiringTest, StartsOnWithNoSecretAndTheEntryEnabled) {
    EXPECT_TRUE(c.squelchCheck->checked());
    // This is a copy taken at one moment; later tests call readSquelch() again after each change
    // to see the new value.
    const link::Squelch s = c.state->readSquelch();
    EXPECT_TRUE(s.enabled);
    // The squelch starts enabled even though the secret is empty, so the two settings are
    // independent of each other.
    EXPECT_EQ(s.secret, "");
    EXPECT_TRUE(c.secretEntry->enabled());
    EXPECT_TRUE(c.secretEntry->masked());
}

TEST_F(SquelchWiringTest, EveryChangeStoresTheWholeTextAsTyped) {
    using namespace std::string_literals;
    // One entry takes all these texts in turn, so each case also tests replacing the one before
    // it. The s suffix keeps the ten characters of the text with the nul; a plain literal would
    // end at "nul". The last case clears the secret.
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
        c.secretEntry->setText(secret);
        EXPECT_EQ(c.state->readSquelch().secret, secret);
        // Editing the secret must not change the switch, not even when the text becomes empty.
        EXPECT_TRUE(c.state->readSquelch().enabled);
    }
}

TEST_F(SquelchWiringTest, ClearingDisablesTheEntryAndKeepsTheSecretForTicking) {
    c.secretEntry->setText("hunter2");

    // Changing the box from code runs the same wiring the test is about: it updates both the entry
    // and the stored squelch.
    c.squelchCheck->setChecked(false);
    EXPECT_FALSE(c.secretEntry->enabled());
    EXPECT_EQ(c.secretEntry->text(), "hunter2");
    EXPECT_EQ(c.state->readSquelch().enabled, false);
    // The stored secret survives while the squelch is off; the enabled flag alone tells whether it
    // applies.
    EXPECT_EQ(c.state->readSquelch().secret, "hunter2");

    // Nothing is typed between the two changes, so the secret found afterwards can only be the one
    // that was kept.
    c.squelchCheck->setChecked(true);
    EXPECT_TRUE(c.secretEntry->enabled());
    EXPECT_EQ(c.secretEntry->text(), "hunter2");
    EXPECT_EQ(c.state->readSquelch().enabled, true);
    EXPECT_EQ(c.state->readSquelch().secret, "hunter2");

    // Typing after the round trip still reaches the state.
    c.secretEntry->setText("hunter3");
    EXPECT_EQ(c.state->readSquelch().secret, "hunter3");
}

}  // namespace
}  // namespace talvik::console
