// The ring cycle under virtual time: what the window is told and when, from
// the first copy of a page to its acknowledgement, with real ring threads.
#include "alert/ring_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_clock.h"

namespace talvik::alert {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

Ms since0(Clock::TimePoint t) { return std::chrono::duration_cast<Ms>(t.time_since_epoch()); }

struct Event {
    Ms at;  // virtual time the task was posted (or the direct call was made)
    std::string what;
};

// A stand-in for the UI thread: a task queue with the same rules as the
// window's (a slot keeps one pending task in its first place), drained by the
// test thread, and a view that writes down what it was asked to do.
class FakeUi {
public:
    explicit FakeUi(FakeClock& clock) : clock_(clock) {}

    void post(UiTask task) {
        std::lock_guard lock(mu_);
        items_.push_back(Item{-1, since0(clock_.now()), std::move(task)});
    }
    void postLatest(int slot, UiTask task) {
        std::lock_guard lock(mu_);
        for (Item& item : items_) {
            if (item.slot == slot) {
                item = Item{slot, since0(clock_.now()), std::move(task)};
                return;
            }
        }
        items_.push_back(Item{slot, since0(clock_.now()), std::move(task)});
    }
    std::size_t pending() {
        std::lock_guard lock(mu_);
        return items_.size();
    }
    void drain() {
        std::deque<Item> batch;
        {
            std::lock_guard lock(mu_);
            batch.swap(items_);
        }
        for (Item& item : batch) {
            running_ = item.postedAt;
            item.task();
            running_.reset();
        }
    }

    AlertView view() {
        return AlertView{
            .setStatus = [this](const std::string& t) { record("status:" + t); },
            .setCallerId = [this](const std::string& t) { record("caller:" + t); },
            .setAckVisible = [this](bool on) { record(on ? "ack shown" : "ack hidden"); },
            .setPanel =
                [this](PanelColour c) {
                    record(c == PanelColour::AlertRed ? "panel red" : "panel dark");
                },
            .raiseWindow = [this] { record("raise"); },
        };
    }

    std::vector<Event> events() const { return events_; }
    void forget() { events_.clear(); }
    std::vector<Ms> timesOf(const std::string& what) const {
        std::vector<Ms> out;
        for (const Event& e : events_) {
            if (e.what == what) out.push_back(e.at);
        }
        return out;
    }
    std::string last(const std::string& prefix) const {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
            if (it->what.rfind(prefix, 0) == 0) return it->what.substr(prefix.size());
        }
        return "(none)";
    }

private:
    struct Item {
        int slot;
        Ms postedAt;
        UiTask task;
    };
    // Runs on the test thread only: drain() and stopRinging() call the view.
    void record(std::string what) {
        events_.push_back(Event{running_.value_or(since0(clock_.now())), std::move(what)});
    }

    FakeClock& clock_;
    std::mutex mu_;
    std::deque<Item> items_;
    std::optional<Ms> running_;
    std::vector<Event> events_;
};

class RingCycle : public ::testing::Test {
protected:
    void SetUp() override {
        b.ringThreads = threads;
        b.state = state;
        b.ackChannel = std::make_shared<AckChannel>(clock);
        b.clock = &clock;
        b.post = [this](UiTask t) { ui.post(std::move(t)); };
        b.postLatest = [this](int slot, UiTask t) { ui.postLatest(slot, std::move(t)); };
        b.notify = [this](const std::string& title, const std::string& body) {
            std::lock_guard lock(mu);
            notes.emplace_back(title, body);
        };
        b.beep = [this] {
            {
                std::lock_guard lock(mu);
                beeps.push_back(since0(clock.now()));
            }
            if (beepHook) beepHook();
        };
        b.view = std::make_shared<AlertView>(ui.view());
    }

    // Acknowledges whatever still rings and lets every ring thread end, so
    // none outlives the clock it sleeps on.
    void TearDown() override {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (state->isRinging()) stopRinging(b);
            if (!state->isRinging() && threads->live() == 0) return;
            clock.advance(100ms);
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "ring threads did not end";
    }

    std::vector<Ms> beepTimes() {
        std::lock_guard lock(mu);
        return beeps;
    }
    std::vector<std::pair<std::string, std::string>> notifications() {
        std::lock_guard lock(mu);
        return notes;
    }

    FakeClock clock;
    FakeUi ui{clock};
    std::shared_ptr<RingThreads> threads = std::make_shared<RingThreads>();
    std::shared_ptr<PagerState> state = std::make_shared<PagerState>();
    RingBindings b;
    std::mutex mu;
    std::vector<Ms> beeps;
    std::vector<std::pair<std::string, std::string>> notes;
    std::function<void()> beepHook;  // runs on the ring thread inside beep
};

// The names of this process's threads, as tools such as top show them.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

TEST_F(RingCycle, ThreeCopiesOfOnePageRingOnceAndNotifyThrice) {
    for (int copy = 0; copy < 3; ++copy) handleIncoming(b, "HELLO", "127.0.0.1");
    EXPECT_EQ(threads->live(), 1);
    // At least ours: an earlier test's thread may not have left /proc yet.
    const std::vector<std::string> names = threadNames();
    EXPECT_GE(std::count(names.begin(), names.end(), "talvik-ring"), 1);
    const std::pair<std::string, std::string> note{"SIGNAL: (213) 070-6433", "HELLO"};
    EXPECT_EQ(notifications(), (std::vector{note, note, note}));

    ui.drain();
    EXPECT_EQ(ui.timesOf("raise").size(), 1u);
    EXPECT_EQ(ui.timesOf("ack shown").size(), 1u);
    EXPECT_EQ(ui.last("status:"), "HELLO");
    EXPECT_EQ(ui.last("caller:"), "(213) 070-6433");
}

TEST_F(RingCycle, FirstBeepAndFlashesComeThreeSecondsAfterTheFirstMessage) {
    handleIncoming(b, "HELLO", "192.168.1.10");
    ui.drain();
    ui.forget();
    ASSERT_TRUE(clock.runFor(2999ms, 1));
    ui.drain();
    EXPECT_TRUE(beepTimes().empty());
    EXPECT_TRUE(ui.events().empty());

    ASSERT_TRUE(clock.runFor(1001ms, 1));
    ui.drain();
    EXPECT_EQ(beepTimes(), std::vector<Ms>{3000ms});
    std::vector<std::pair<Ms, std::string>> seen;
    for (const Event& e : ui.events()) seen.emplace_back(e.at, e.what);
    const std::vector<std::pair<Ms, std::string>> expected = {
        {3000ms, "panel red"},    {3150ms, "panel dark"}, {3250ms, "panel red"},
        {3400ms, "panel dark"},   {3500ms, "panel red"},  {3650ms, "panel dark"},
        {3650ms, "status:HELLO"}, {3650ms, "caller:(323) 223-5786"},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(RingCycle, SoundStopsAfterFiveMinutesButFlashingGoesOn) {
    handleIncoming(b, "HELLO", "192.168.1.10");
    ASSERT_TRUE(clock.runFor(601s, 1));  // the tick of 600 s ends at 600.65 s
    ui.drain();

    const std::vector<Ms> beeped = beepTimes();
    ASSERT_EQ(beeped.size(), 99u);  // 3 s .. 297 s
    EXPECT_EQ(beeped.front(), 3s);
    EXPECT_EQ(beeped.back(), 297s);

    // Every tick on the three-second grid flashes three times, up to 600 s.
    const std::vector<Ms> reds = ui.timesOf("panel red");
    ASSERT_EQ(reds.size(), 200u * 3);
    for (std::size_t tick = 0; tick < 200; ++tick) {
        EXPECT_EQ(reds[tick * 3], Ms(3000 * (tick + 1))) << "tick " << tick;
    }
    EXPECT_TRUE(state->isRinging());
}

TEST_F(RingCycle, AckEndsTheEpisode) {
    handleIncoming(b, "HELLO", "192.168.1.10");
    ASSERT_TRUE(clock.runFor(4s, 1));
    ui.drain();
    ui.forget();

    stopRinging(b);
    std::vector<std::string> seen;
    for (const Event& e : ui.events()) seen.push_back(e.what);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"ack hidden", "panel dark", "status:STATUS: STANDBY"}));
    EXPECT_FALSE(state->isRinging());
    ASSERT_TRUE(threads->waitForLive(0, 30s));
    EXPECT_FALSE(b.ackChannel->full());

    // Nothing rings or flashes afterwards; the caller ID stays.
    ui.forget();
    const std::size_t beepsBefore = beepTimes().size();
    ASSERT_TRUE(clock.runFor(30s, 0));
    ui.drain();
    EXPECT_TRUE(ui.events().empty());
    EXPECT_EQ(beepTimes().size(), beepsBefore);
    EXPECT_EQ(state->readIncoming().second, "(323) 223-5786");
}

TEST_F(RingCycle, AckWithNoAlertChangesNothing) {
    stopRinging(b);
    EXPECT_TRUE(ui.events().empty());
    EXPECT_FALSE(b.ackChannel->full());

    // Nor does a second ACK after an episode has ended.
    handleIncoming(b, "HELLO", "192.168.1.10");
    ui.drain();
    EXPECT_EQ(stopRinging(b), AckOutcome::Ended);
    ASSERT_TRUE(threads->waitForLive(0, 30s));
    ui.drain();
    ui.forget();
    EXPECT_EQ(stopRinging(b), AckOutcome::NothingRinging);
    EXPECT_TRUE(ui.events().empty());
    EXPECT_FALSE(b.ackChannel->full());
    EXPECT_FALSE(state->isRinging());
}

TEST_F(RingCycle, AckDuringAFlashTakesEffectWhenTheSequenceEnds) {
    handleIncoming(b, "HELLO", "192.168.1.10");
    ASSERT_TRUE(clock.runFor(3s, 1));  // the ring thread is between red and dark
    ui.drain();
    stopRinging(b);
    ASSERT_TRUE(clock.runFor(640ms, 1));
    EXPECT_EQ(threads->live(), 1);  // still flashing
    clock.advance(10ms);            // the sequence ends; the ACK is noticed next
    ASSERT_TRUE(threads->waitForLive(0, 30s));
    ui.drain();
    // The sequence finishes dark, and its write of the page lands after
    // STANDBY.
    EXPECT_EQ(ui.last("panel "), "dark");
    const std::vector<Event> seen = ui.events();
    const auto standby = std::find_if(seen.begin(), seen.end(), [](const Event& e) {
        return e.what == "status:STATUS: STANDBY";
    });
    ASSERT_NE(standby, seen.end());
    const std::vector<std::string> after = [&] {
        std::vector<std::string> out;
        for (auto it = standby + 1; it != seen.end(); ++it) {
            if (it->what.rfind("panel ", 0) != 0) out.push_back(it->what);
        }
        return out;
    }();
    EXPECT_EQ(after, (std::vector<std::string>{"status:HELLO", "caller:(323) 223-5786"}));
    EXPECT_EQ(seen.back().at, 3650ms);
}

TEST_F(RingCycle, SecondCallerReplacesTheFirstAndTheNextTickShowsIt) {
    handleIncoming(b, "FIRST", "127.0.0.1");
    ASSERT_TRUE(clock.runFor(1s, 1));
    handleIncoming(b, "SECOND", "192.168.1.10");
    EXPECT_EQ(threads->live(), 1);
    ui.drain();
    EXPECT_EQ(ui.last("caller:"), "(323) 223-5786");
    EXPECT_EQ(ui.last("status:"), "SECOND");
    EXPECT_EQ(ui.timesOf("raise").size(), 1u);
    EXPECT_EQ(notifications().back(),
              std::make_pair(std::string("SIGNAL: (323) 223-5786"), std::string("SECOND")));

    ui.forget();
    ASSERT_TRUE(clock.runFor(2650ms, 1));
    ui.drain();
    ASSERT_FALSE(ui.events().empty());
    EXPECT_EQ(ui.last("status:"), "SECOND");
    EXPECT_EQ(ui.last("caller:"), "(323) 223-5786");
    EXPECT_EQ(ui.events().back().at, 3650ms);
}

TEST_F(RingCycle, ATickMissedWhileBusyIsDroppedNotDeliveredLate) {
    // The first beep holds the ring thread until virtual 10 s: the ticks of
    // 6 s and 9 s pass while it is busy.
    std::mutex gateMu;
    std::condition_variable gateCv;
    bool inBeep = false, released = false;
    beepHook = [&] {
        std::unique_lock lock(gateMu);
        if (released) return;
        inBeep = true;
        gateCv.notify_all();
        gateCv.wait(lock, [&] { return released; });
    };
    handleIncoming(b, "HELLO", "192.168.1.10");
    ASSERT_TRUE(clock.waitBlocked(1));
    clock.advance(3s);
    {
        std::unique_lock lock(gateMu);
        ASSERT_TRUE(gateCv.wait_for(lock, 30s, [&] { return inBeep; }));
    }
    clock.advance(7s);
    {
        std::lock_guard lock(gateMu);
        released = true;
        gateCv.notify_all();
    }
    ASSERT_TRUE(clock.waitBlocked(1));
    ASSERT_TRUE(clock.runFor(5600ms, 1));  // to 15.6 s
    ui.drain();

    EXPECT_EQ(beepTimes(), (std::vector<Ms>{3s, 12s, 15s}));
    const std::vector<Ms> reds = ui.timesOf("panel red");
    EXPECT_EQ(reds, (std::vector<Ms>{10000ms, 10250ms, 10500ms, 12000ms, 12250ms, 12500ms, 15000ms,
                                     15250ms, 15500ms}));
}

// ACK during a flash, and a page arriving before that flash ends: the old
// episode's thread ends at its next wait, and the new page rings on its own
// three-second grid with a five-minute sound window of its own, however long
// the old one rang.
struct AfterAckCase {
    const char* name;
    Ms oldEpisodeRang;  // when ACK and the next page come (mid-flash)
};

class PageRightAfterAck : public RingCycle, public ::testing::WithParamInterface<AfterAckCase> {};

TEST_P(PageRightAfterAck, RingsWithItsOwnThreadGridAndSound) {
    const Ms t2 = GetParam().oldEpisodeRang;
    handleIncoming(b, "ONE", "127.0.0.1");
    ASSERT_TRUE(clock.runFor(t2, 1));  // 100 ms into a flash
    ui.drain();                        // ONE is on screen
    EXPECT_EQ(stopRinging(b), AckOutcome::Ended);
    handleIncoming(b, "TWO", "192.168.1.10");  // a new episode, a second thread
    EXPECT_TRUE(state->isRinging());

    // The old thread finishes its flash (at +550 ms), sees its ACK and ends;
    // the new one waits for its first tick.
    ASSERT_TRUE(clock.runFor(549ms, 2));
    clock.advance(1ms);
    ASSERT_TRUE(threads->waitForLive(1, 30s));
    ui.drain();
    EXPECT_EQ(ui.timesOf("ack shown").size(), 2u);  // one per episode
    EXPECT_EQ(ui.timesOf("raise").size(), 2u);
    ui.forget();

    ASSERT_TRUE(clock.runFor(60s + 100ms, 1));  // to the end of the flash at +60 s
    ui.drain();
    std::vector<Ms> secondBeeps;
    for (Ms at : beepTimes()) {
        if (at > t2) secondBeeps.push_back(at);
    }
    std::vector<Ms> expected;
    for (int tick = 1; tick <= 20; ++tick) expected.push_back(t2 + Ms(3000 * tick));
    EXPECT_EQ(secondBeeps, expected);
    const std::vector<Ms> reds = ui.timesOf("panel red");
    ASSERT_EQ(reds.size(), 20u * 3);
    EXPECT_EQ(reds.front(), t2 + 3s);
    EXPECT_EQ(ui.last("status:"), "TWO");

    // The next ACK ends it.
    stopRinging(b);
    ASSERT_TRUE(threads->waitForLive(0, 30s));
    EXPECT_FALSE(b.ackChannel->full());
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const AfterAckCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Episodes, PageRightAfterAck,
                         ::testing::Values(AfterAckCase{"AfterAShortEpisode", 3100ms},
                                           AfterAckCase{"AfterAMutedEpisode", 300100ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the five minutes of sound, a new page (another text or another
// caller) still sounds once, at the next tick; a copy of the page already
// rung does not.
struct LatePageCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> latePages;  // at 306 s, 320 s, ...
    std::vector<Ms> beepsAfterMute;
};
void PrintTo(const LatePageCase& c, std::ostream* os) { *os << c.name; }

class LatePage : public RingCycle, public ::testing::WithParamInterface<LatePageCase> {};

TEST_P(LatePage, SoundsOnceAfterTheMuteDeadline) {
    handleIncoming(b, "JUNK", "10.0.0.9");
    ASSERT_TRUE(clock.runFor(306s, 1));
    Ms at = 306s;
    for (const auto& [text, sender] : GetParam().latePages) {
        handleIncoming(b, text, sender);
        ASSERT_TRUE(clock.runFor(14s, 1));
        at += 14s;
    }
    ASSERT_TRUE(clock.runFor(400s - at, 1));
    std::vector<Ms> late;
    for (Ms beep : beepTimes()) {
        if (beep > kMuteAfter) late.push_back(beep);
    }
    EXPECT_EQ(late, GetParam().beepsAfterMute);
    EXPECT_EQ(beepTimes().size(), 99u + GetParam().beepsAfterMute.size());
    ui.drain();
    EXPECT_EQ(ui.timesOf("raise").size(), 1u);  // the same episode all along
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LatePage,
    ::testing::Values(
        LatePageCase{"AnotherText", {{"URGENT", "10.0.0.9"}}, {309s}},
        LatePageCase{"AnotherCaller", {{"JUNK", "10.0.0.7"}}, {309s}},
        LatePageCase{"ACopyOfTheSamePage", {{"JUNK", "10.0.0.9"}}, {}},
        LatePageCase{"TwoNewPages", {{"ONE", "10.0.0.9"}, {"TWO", "10.0.0.9"}}, {309s, 321s}}),
    [](const auto& info) { return std::string(info.param.name); });

// ACK acknowledges what the window shows. A page that came just before ACK
// but was not drawn yet rings as a new episode (ACK stays, the window comes
// forward, flashing and sound anew); a copy of the page on screen is seen.
struct AckRaceCase {
    const char* name;
    std::string secondText;
    std::string secondSender;
    AckOutcome outcome;
};
void PrintTo(const AckRaceCase& c, std::ostream* os) { *os << c.name; }

class PageAtTheMomentOfAck : public RingCycle,
                             public ::testing::WithParamInterface<AckRaceCase> {};

TEST_P(PageAtTheMomentOfAck, IsNeverAcknowledgedUnseen) {
    const AckRaceCase& c = GetParam();
    handleIncoming(b, "ONE", "127.0.0.1");
    ASSERT_TRUE(clock.runFor(4s, 1));
    ui.drain();
    ui.forget();
    handleIncoming(b, c.secondText, c.secondSender);  // its refresh is still queued
    EXPECT_EQ(stopRinging(b), c.outcome);
    ASSERT_TRUE(threads->waitForLive(c.outcome == AckOutcome::Ended ? 0 : 1, 30s));
    EXPECT_FALSE(b.ackChannel->full());  // the old episode's thread has ended
    const std::size_t beepsBefore = beepTimes().size();
    ASSERT_TRUE(clock.runFor(3650ms, c.outcome == AckOutcome::Ended ? 0 : 1));
    ui.drain();
    if (c.outcome == AckOutcome::Ended) {
        EXPECT_FALSE(state->isRinging());
        EXPECT_EQ(ui.last("ack "), "hidden");
        EXPECT_TRUE(ui.timesOf("panel red").empty());
        EXPECT_EQ(beepTimes().size(), beepsBefore);
        return;
    }
    EXPECT_TRUE(state->isRinging());
    EXPECT_EQ(ui.timesOf("ack hidden").size(), 0u);
    EXPECT_EQ(ui.timesOf("ack shown").size(), 1u);
    EXPECT_EQ(ui.timesOf("raise").size(), 1u);
    EXPECT_EQ(ui.last("status:"), c.secondText);
    EXPECT_EQ(beepTimes().size(), beepsBefore + 1);  // 3 s after the ACK
    EXPECT_EQ(beepTimes().back(), 7s);
    EXPECT_EQ(ui.timesOf("panel red").size(), 3u);

    // Now it has been seen: the next ACK ends it.
    EXPECT_EQ(stopRinging(b), AckOutcome::Ended);
    ASSERT_TRUE(threads->waitForLive(0, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageAtTheMomentOfAck,
    ::testing::Values(AckRaceCase{"AnotherText", "TWO", "127.0.0.1", AckOutcome::NewPageRinging},
                      AckRaceCase{"AnotherCaller", "ONE", "192.168.1.10",
                                  AckOutcome::NewPageRinging},
                      AckRaceCase{"ACopyOfThePageShown", "ONE", "127.0.0.1", AckOutcome::Ended}),
    [](const auto& info) { return std::string(info.param.name); });

// A ring thread that cannot be started: the page still shows, notifies and
// says so on the status line; ACK never waits; and nothing is left behind,
// so the episodes after it ring as usual.
struct StartCase {
    const char* name;
    std::vector<bool> starts;  // per episode: whether its ring thread starts
};

class FailedRingThreadStart : public RingCycle,
                              public ::testing::WithParamInterface<StartCase> {};

TEST_P(FailedRingThreadStart, LeavesNoStaleStateAndAckNeverWaits) {
    std::deque<bool> plan(GetParam().starts.begin(), GetParam().starts.end());
    threads = std::make_shared<RingThreads>([&plan](RingThreads::Body body) {
        const bool ok = plan.empty() || plan.front();
        if (!plan.empty()) plan.pop_front();
        if (ok) std::thread(std::move(body)).detach();
        return ok;
    });
    b.ringThreads = threads;

    const std::size_t episodes = GetParam().starts.size();
    for (std::size_t i = 0; i < episodes; ++i) {
        SCOPED_TRACE("episode " + std::to_string(i));
        const bool starts = GetParam().starts[i];
        const std::string page = "PAGE " + std::to_string(i);
        ui.forget();
        handleIncoming(b, page, "192.168.1.10");
        ui.drain();
        EXPECT_EQ(ui.timesOf("raise").size(), 1u);
        EXPECT_EQ(ui.timesOf("ack shown").size(), 1u);
        EXPECT_EQ(ui.last("caller:"), "(323) 223-5786");
        EXPECT_EQ(notifications().back().second, page);
        EXPECT_EQ(ui.last("status:"), starts ? page : link::statusText(link::AlertOutcome::noRingThread));
        ASSERT_EQ(threads->live(), starts ? 1 : 0);

        const std::size_t redsBefore = ui.timesOf("panel red").size();
        ASSERT_TRUE(clock.runFor(3650ms, starts ? 1 : 0));
        ui.drain();
        EXPECT_EQ(ui.timesOf("panel red").size(), redsBefore + (starts ? 3 : 0));

        // ACK on a thread of its own, so a wait would fail the test, not hang it.
        auto acked = std::make_shared<std::atomic<bool>>(false);
        std::mutex doneMu;
        std::condition_variable doneCv;
        std::thread ack([&, acked] {
            stopRinging(b);
            std::lock_guard lock(doneMu);
            *acked = true;
            doneCv.notify_all();
        });
        {
            std::unique_lock lock(doneMu);
            const bool done = doneCv.wait_for(lock, 30s, [&] { return acked->load(); });
            EXPECT_TRUE(done) << "ACK waited";
            if (!done) {
                lock.unlock();
                ack.detach();
                return;
            }
        }
        ack.join();
        ASSERT_TRUE(threads->waitForLive(0, 30s));
        EXPECT_FALSE(state->isRinging());
        EXPECT_FALSE(b.ackChannel->full());
    }
}

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Starts, FailedRingThreadStart,
                         ::testing::Values(StartCase{"FirstFails", {false, true, true}},
                                           StartCase{"MiddleFails", {true, false, true}},
                                           StartCase{"TwoInARowFail", {false, false, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RingCycle, AFloodOfMessagesKeepsThePostedTasksBounded) {
    std::size_t mostPending = 0;
    const int floodSize = 20000;
    for (int i = 0; i < floodSize; ++i) {
        const std::string sender =
            i + 1 == floodSize ? "192.168.1.10" : "10.0.0." + std::to_string(i % 250);
        handleIncoming(b, "MSG " + std::to_string(i), sender);
        mostPending = std::max(mostPending, ui.pending());
    }
    EXPECT_LE(mostPending, 2u);
    EXPECT_EQ(threads->live(), 1);
    EXPECT_EQ(notifications().size(), static_cast<std::size_t>(floodSize));

    ui.drain();
    const std::string lastMsg = "MSG " + std::to_string(floodSize - 1);
    EXPECT_EQ(ui.last("status:"), lastMsg);
    EXPECT_EQ(ui.last("caller:"), "(323) 223-5786");
    EXPECT_EQ(state->readIncoming(), std::make_pair(lastMsg, std::string("(323) 223-5786")));
}

TEST_F(RingCycle, MessageBytesAndOddSendersPassThroughUntouched) {
    const std::string bytes("%s%n<b>\0\xff\n", 10);
    handleIncoming(b, bytes, "not an address");
    ui.drain();
    EXPECT_EQ(notifications().back(), std::make_pair(std::string("SIGNAL: UNKNOWN"), bytes));
    EXPECT_EQ(ui.last("status:"), bytes);
    EXPECT_EQ(ui.last("caller:"), "UNKNOWN");
}

}  // namespace
}  // namespace talvik::alert
