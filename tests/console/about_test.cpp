// The About dialog that the CFG tab's ABOUT button opens: its texts, that it
// opens the same each time, and that closing it changes nothing else.
#include <gtest/gtest.h>

#include "console/headless_console.h"

namespace talvik::console {
namespace {

using testing::describe;

class AboutTest : public ::testing::Test {
protected:
    // The dialog's content as lines, the dismiss text last.
    std::vector<std::string> dialogLines() const {
        const Dialog* dialog = c.window.dialog();
        if (!dialog) return {"no dialog"};
        std::vector<std::string> lines{"title " + dialog->title()};
        lines.push_back(describe(dialog->content()));
        for (const Widget* item : testing::childrenOf(dialog->content())) {
            lines.push_back("  " + describe(*item));
        }
        lines.push_back("dismiss " + dialog->dismissText());
        return lines;
    }

    Hyperlink* dialogLink() const {
        for (const Widget* item : testing::childrenOf(c.window.dialog()->content())) {
            if (item->kind() == Widget::Kind::Hyperlink) {
                return const_cast<Hyperlink*>(static_cast<const Hyperlink*>(item));
            }
        }
        return nullptr;
    }

    testing::HeadlessConsole h;
    Console& c = h.c();
};

TEST_F(AboutTest, AboutOpensTheModalDialogWithItsThreeItems) {
    ASSERT_EQ(c.window.dialog(), nullptr);
    ASSERT_TRUE(c.aboutButton->tap());
    const std::vector<std::string> expected = {
        "title About",
        "vbox",
        "  label 'TALVIK " + Version + "' center bold mono",
        "  label 'by ORVANE' center mono",
        "  link '" + makerDomain() + "' -> " + makerHomePage() + " center",
        "dismiss Close",
    };
    EXPECT_EQ(dialogLines(), expected);
    // The dialog's link leads where the CFG tab's site link does.
    EXPECT_EQ(dialogLink()->url(), c.siteLink->url());
}

TEST_F(AboutTest, DefaultBuildReadsTalvikDev) {
    if (std::string(TALVIK_VERSION) != "DEV")
        GTEST_SKIP() << "built with Version " << TALVIK_VERSION;
    c.aboutButton->tap();
    const auto lines = dialogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "  label 'TALVIK DEV' center bold mono");
}

TEST_F(AboutTest, OpeningTwiceShowsTheSameTexts) {
    c.aboutButton->tap();
    const auto first = dialogLines();
    // Again while it is open, and again after closing it.
    c.aboutButton->tap();
    EXPECT_EQ(dialogLines(), first);
    EXPECT_NE(c.window.dialog(), nullptr);
    c.window.dismissDialog();
    c.aboutButton->tap();
    EXPECT_EQ(dialogLines(), first);
}

TEST_F(AboutTest, ClosingChangesNothingElseEvenDuringAnAlert) {
    // A state a user could have reached: a typed page, squelch off with a
    // secret, the CFG tab shown, and an alert in progress.
    c.capcodeEntry->setText("(323) 223-5786");
    c.payloadEntry->setText("HELLO");
    c.secretEntry->setText("hunter2");
    c.squelchCheck->setChecked(false);
    c.tabs->selectTab(2);
    c.state->recordIncoming("PING", "(323) 223-5786");
    c.ackButton->show();

    const auto widgetsBefore = testing::snapshot(c.window);
    const auto squelchBefore = c.state->readSquelch();
    const auto incomingBefore = c.state->readIncoming();

    ASSERT_TRUE(c.aboutButton->tap());
    ASSERT_NE(c.window.dialog(), nullptr);
    c.window.dismissDialog();

    EXPECT_EQ(c.window.dialog(), nullptr);
    EXPECT_EQ(testing::snapshot(c.window), widgetsBefore);
    EXPECT_EQ(c.state->readSquelch().enabled, squelchBefore.enabled);
    EXPECT_EQ(c.state->readSquelch().secret, squelchBefore.secret);
    EXPECT_EQ(c.state->readIncoming(), incomingBefore);
    EXPECT_TRUE(c.state->isRinging()) << "the alert goes on";
    EXPECT_TRUE(h.desktop->urls().empty());
    EXPECT_EQ(h.desktop->notificationCount(), 0u);
}

TEST_F(AboutTest, TheLinkOpensTheHomePage) {
    c.aboutButton->tap();
    Hyperlink* link = dialogLink();
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->tap());
    EXPECT_EQ(h.desktop->urls(), std::vector<std::string>{makerHomePage()});
    EXPECT_NE(c.window.dialog(), nullptr) << "following the link leaves the dialog open";
}

}  // namespace
}  // namespace talvik::console
