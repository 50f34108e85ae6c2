// The bubble policy alone, with plain values for time: which bubbles show,
// close or wait, for sequences of pages, notices, ACKs and server changes.
#include "console/bubble_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvik::console {
namespace {

using namespace std::chrono_literals;
using Op = BubbleStep::Op;
using Clock = BubblePolicy::Clock;

constexpr char kA[] = "SIGNAL: (213) 070-6433";
constexpr char kB[] = "SIGNAL: (213) 070-6434";

// One event fed to the policy, then the steps taken at once; a step is
// written "+P body" (a page shown), "+N body" (a notice shown), "-P", "-N".
struct Event {
    enum Kind { Page, Notice, Ack, Server, UserClosedPage } kind;
    std::string title = kA;
    std::string body = {};
};

std::string describe(const BubbleStep& s) {
    const char kind = s.kind == BubbleKind::Page ? 'P' : 'N';
    if (s.op == Op::Close) return std::string("-") + kind;
    return std::string("+") + kind + " " + s.body;
}

std::vector<std::string> run(BubblePolicy& policy, const std::vector<Event>& events,
                             Clock::time_point now = Clock::time_point{}) {
    std::vector<std::string> out;
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Page: policy.page(e.title, e.body); break;
            case Event::Notice: policy.notice(e.title, e.body); break;
            case Event::Ack: policy.ack(); break;
            case Event::Server: policy.serverChanged(ServerCaps{true, false, true}); break;
            case Event::UserClosedPage: policy.closedByServer(BubbleKind::Page); break;
        }
        for (const BubbleStep& s : policy.take(now)) out.push_back(describe(s));
    }
    return out;
}

Event page(std::string body, std::string title = kA) { return {Event::Page, title, body}; }
Event notice(std::string body) { return {Event::Notice, "NO SOUND", body}; }
const Event ack{Event::Ack};
const Event server{Event::Server};
const Event userClosed{Event::UserClosedPage};

TEST(BubblePolicy, WhatShowsAndCloses) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"copies of a page show it once, never replaced",
         {page("HELLO"), page("HELLO"), page("HELLO")},
         {"+P HELLO"}},
        {"another page closes the first and counts it",
         {page("HELLO"), page("HELLO"), page("SECOND"), page("SECOND"), page("THIRD")},
         {"+P HELLO", "-P", "+P SECOND\n+1 MORE", "-P", "+P THIRD\n+2 MORE"}},
        {"the same text from another caller is another page",
         {page("HELLO"), page("HELLO", kB)},
         {"+P HELLO", "-P", "+P HELLO\n+1 MORE"}},
        {"a page sent again after another is the newest again",
         {page("ONE"), page("TWO", kB), page("TWO", kB), page("ONE")},
         {"+P ONE", "-P", "+P TWO\n+1 MORE", "-P", "+P ONE\n+2 MORE"}},
        {"ACK closes every bubble and starts the count anew",
         {page("HELLO"), notice("NO SOUND HERE"), ack, page("HELLO"), page("NEXT")},
         {"+P HELLO", "+N NO SOUND HERE", "-P", "-N", "+P HELLO", "-P", "+P NEXT\n+1 MORE"}},
        {"ACK with nothing shown closes nothing",
         {ack, page("HELLO")},
         {"+P HELLO"}},
        {"a notice is no page: it leaves the page bubble and its count alone",
         {page("HELLO"), notice("ONE"), page("HELLO"), notice("TWO"), page("NEXT")},
         {"+P HELLO", "+N ONE", "-N", "+N TWO", "-P", "+P NEXT\n+1 MORE"}},
        {"a restarted server gets the page on show again",
         {page("HELLO"), server, page("HELLO")},
         {"+P HELLO", "+P HELLO"}},
        {"a new server with a page arriving shows the newest, counting",
         {server, page("HELLO"), page("NEXT"), server},
         {"+P HELLO", "-P", "+P NEXT\n+1 MORE", "+P NEXT\n+1 MORE"}},
        {"a page the user dismissed is not brought back by its copies",
         {page("HELLO"), userClosed, page("HELLO"), page("NEXT")},
         {"+P HELLO", "+P NEXT\n+1 MORE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BubblePolicy policy(10, 1000ms);
        EXPECT_EQ(run(policy, c.events), c.want);
        EXPECT_TRUE(policy.idle());
    }
}

// The texts as the server must get them: literal unless it reads markup,
// valid UTF-8, actions only where the server has them.
TEST(BubblePolicy, TextsAndFlagsFollowTheServer) {
    const std::string hostile = "<b>1 < 2</b> & \xFF";
    struct Case {
        ServerCaps caps;
        std::string wantBody;
        bool wantActions;
    };
    const std::vector<Case> cases = {
        {{true, true, true}, "&lt;b&gt;1 &lt; 2&lt;/b&gt; &amp; \xEF\xBF\xBD", true},
        {{true, false, false}, "<b>1 < 2</b> & \xEF\xBF\xBD", true},
        {{false, true, false}, "&lt;b&gt;1 &lt; 2&lt;/b&gt; &amp; \xEF\xBF\xBD", false},
        {{false, false, true}, "<b>1 < 2</b> & \xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantBody);
        BubblePolicy policy(10, 1000ms);
        policy.serverChanged(c.caps);
        policy.page("SIGNAL: <i>\xFF", hostile);
        policy.notice("NO SOUND", "a & b");
        const auto steps = policy.take(Clock::time_point{});
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].title, "SIGNAL: <i>\xEF\xBF\xBD") << "a title is never markup";
        EXPECT_EQ(steps[0].body, c.wantBody);
        EXPECT_EQ(steps[0].actions, c.wantActions);
        EXPECT_FALSE(steps[1].actions) << "a notice has no buttons";
        EXPECT_EQ(steps[1].body, c.caps.bodyMarkup ? "a &amp; b" : "a & b");
    }
}

// A flood: `burst` bubbles in the window, then only the newest page waits,
// counting every page before it; when the window lets it go it shows, and
// no more than two bubbles ever stand.
TEST(BubblePolicy, FloodIsBoundedAndCounted) {
    BubblePolicy policy(3, 1000ms);
    const Clock::time_point t0{};
    int shows = 0, open = 0, most = 0;
    std::string last;
    const auto take = [&](Clock::time_point now) {
        for (const BubbleStep& s : policy.take(now)) {
            open += s.op == Op::Show ? 1 : -1;
            most = std::max(most, open);
            if (s.op == Op::Show) {
                ++shows;
                last = s.body;
            }
        }
    };
    for (int i = 0; i < 1000; ++i) {
        policy.page(kA, "MSG " + std::to_string(i));
        take(t0 + std::chrono::microseconds(i));
    }
    policy.notice("NO SOUND", "N");
    take(t0 + 1ms);
    EXPECT_EQ(shows, 3);
    EXPECT_EQ(policy.folded(), 997u - 1u) << "the waiting page is not yet folded";
    ASSERT_TRUE(policy.dueAt(t0 + 2ms));
    EXPECT_EQ(*policy.dueAt(t0 + 2ms), t0 + 1000ms);
    take(t0 + 999ms);
    EXPECT_EQ(shows, 3) << "the window is still full";
    take(t0 + 1000ms);
    EXPECT_EQ(last, "MSG 999\n+999 MORE") << "the newest page goes first";
    take(t0 + 1001ms);
    EXPECT_EQ(last, "N");
    EXPECT_EQ(shows, 5);
    EXPECT_TRUE(policy.idle());
    EXPECT_FALSE(policy.dueAt(t0 + 1001ms));
    EXPECT_LE(most, 2);
    EXPECT_EQ(open, 2);
    policy.ack();
    take(t0 + 1002ms);
    EXPECT_EQ(open, 0) << "ACK left a bubble";
}

TEST(BubblePolicy, TheWaitingPageSaysHowManyCameBefore) {
    BubblePolicy policy(1, 1000ms);
    const Clock::time_point t0{};
    ASSERT_EQ(policy.take(t0).size(), 0u);
    policy.page(kA, "FIRST");
    ASSERT_EQ(policy.take(t0).size(), 1u);
    for (const char* body : {"A", "A", "B", "A", "C"}) policy.page(kA, body);
    EXPECT_EQ(policy.dueAt(t0), t0 + 1000ms);
    EXPECT_TRUE(policy.take(t0 + 500ms).empty());
    const auto steps = policy.take(t0 + 1000ms);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(describe(steps[0]), "-P");
    // FIRST, A, B, A again and C: the copies of a page count once.
    EXPECT_EQ(describe(steps[1]), "+P C\n+4 MORE");
    EXPECT_EQ(policy.folded(), 3u);
}

// ACK during a full window: its closes go at once, and what waited is
// dropped (the user saw it in the window).
TEST(BubblePolicy, AckIsNeverHeldByTheBurstWindow) {
    BubblePolicy policy(1, 1000ms);
    const Clock::time_point t0{};
    policy.page(kA, "FIRST");
    ASSERT_EQ(policy.take(t0).size(), 1u);
    policy.page(kA, "SECOND");
    policy.ack();
    EXPECT_TRUE(policy.closing());
    const auto steps = policy.take(t0 + 1ms);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(describe(steps[0]), "-P");
    EXPECT_TRUE(policy.idle());
    EXPECT_FALSE(policy.pageShown());
}

// What each server is taken to do, from the capabilities and name it gives
// (as Debian 12's servers answer): dunst reads bodies as markup without
// saying so, so a page's "<GATE 5>" must reach it escaped.
TEST(BubblePolicy, ServerCapsFromWhatTheServerSays) {
    struct Case {
        const char* name;
        std::vector<std::string> capabilities;
        bool actions, bodyMarkup, persistence;
        const char* body;  // of the page "<GATE 5> & B" there
    };
    const std::vector<Case> cases = {
        {"dunst",
         {"actions", "body", "body-hyperlinks", "icon-static", "synchronous",
          "x-dunst-stack-tag"},
         true, true, false, "&lt;GATE 5&gt; &amp; B"},
        {"Xfce Notify Daemon",
         {"action-icons", "actions", "body", "body-hyperlinks", "body-markup", "icon-static"},
         true, true, false, "&lt;GATE 5&gt; &amp; B"},
        {"gnome-shell",
         {"actions", "body", "body-markup", "icon-static", "persistence", "sound"},
         true, true, true, "&lt;GATE 5&gt; &amp; B"},
        // A server that says it reads plain text is given the text as it is.
        {"Plain", {"body"}, false, false, false, "<GATE 5> & B"},
        {"dunstify", {}, false, false, false, "<GATE 5> & B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerCaps caps = serverCaps(c.capabilities, c.name);
        EXPECT_EQ(caps.actions, c.actions);
        EXPECT_EQ(caps.bodyMarkup, c.bodyMarkup);
        EXPECT_EQ(caps.persistence, c.persistence);
        BubblePolicy policy(4, 1000ms);
        policy.serverChanged(caps);
        policy.page(kA, "<GATE 5> & B");
        const auto steps = policy.take(Clock::time_point{});
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].body, c.body);
        EXPECT_EQ(steps[0].actions, c.actions);
    }
}

}  // namespace
}  // namespace talvik::console
