// The acknowledgement channel, the fake clock it waits through in the ring
// tests, and the pager state's episode bookkeeping.
#include "alert/ack_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "alert/pager_state.h"

namespace talvik::alert {
namespace {

using namespace std::chrono_literals;

// Which ring threads an acknowledgement ends: its episode's and those of
// earlier episodes, never a later one's. Putting never waits, however many
// acknowledgements no thread has taken.
struct ReachCase {
    const char* name;
    std::vector<Episode> acknowledged;  // put in this order
    Episode waiting;                    // the episode of the ring thread asking
    bool ends;
};

class AckChannelReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(AckChannelReach, EndsOnlyItsOwnAndEarlierEpisodes) {
    const ReachCase& c = GetParam();
    AckChannel channel;
    for (Episode e : c.acknowledged) channel.put(e);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.takeUntil(c.waiting, now), c.ends);
    // Nothing is used up: the episode's thread sees it again.
    EXPECT_EQ(channel.takeUntil(c.waiting, now), c.ends);
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, AckChannelReach,
    ::testing::Values(ReachCase{"NoneYet", {}, 1, false},
                      ReachCase{"ItsOwn", {1}, 1, true},
                      ReachCase{"AnEarlierEpisodeOnly", {1}, 2, false},
                      ReachCase{"ALaterEpisodeEndsEarlierOnes", {3}, 2, true},
                      ReachCase{"RepeatedAcknowledgementsDoNotWait", {1, 1, 1, 2, 2}, 2, true},
                      ReachCase{"AnOutOfOrderOneChangesNothing", {4, 2}, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AckChannel, FullOnlyWhileALiveThreadHasAnAcknowledgementToNotice) {
    AckChannel channel;
    channel.put(1);  // an episode whose ring thread never started
    EXPECT_FALSE(channel.full());
    channel.enter(2);
    EXPECT_FALSE(channel.full());
    channel.put(2);
    EXPECT_TRUE(channel.full());
    channel.leave(2);
    EXPECT_FALSE(channel.full());
}

TEST(AckChannel, RealClockTakeEndsOnTheAcknowledgementOrOnTheDeadline) {
    AckChannel channel;
    const auto deadline = std::chrono::steady_clock::now() + 20ms;
    EXPECT_FALSE(channel.takeUntil(1, deadline));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);

    // An acknowledgement given while the thread waits ends the wait long
    // before its deadline.
    const auto start = std::chrono::steady_clock::now();
    std::thread putter([&] { channel.put(1); });
    EXPECT_TRUE(channel.takeUntil(1, start + 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    putter.join();
}

// The same race under virtual time: nothing moves until the test moves it.
struct TakeCase {
    const char* name;
    bool ackBefore;        // the episode is acknowledged before the wait
    bool putWhileWaiting;  // the test acknowledges while the thread waits
    Episode put;           // the episode the test acknowledges
    bool expected;
};

class AckChannelFakeClock : public ::testing::TestWithParam<TakeCase> {};

TEST_P(AckChannelFakeClock, TakeUntil) {
    const TakeCase& c = GetParam();
    FakeClock clock;
    AckChannel channel(clock);
    constexpr Episode kWaiting = 2;
    if (c.ackBefore) channel.put(c.put);
    const auto deadline = clock.now() + 5s;
    std::atomic<int> result{-1};
    std::thread taker([&] { result = channel.takeUntil(kWaiting, deadline) ? 1 : 0; });
    if (c.ackBefore) {
        taker.join();
    } else {
        ASSERT_TRUE(clock.waitBlocked(1));
        clock.advanceTo(deadline - 1ns);
        ASSERT_TRUE(clock.waitBlocked(1));  // one tick early: still waiting
        EXPECT_EQ(result, -1);
        if (c.putWhileWaiting) {
            channel.put(c.put);
            if (!c.expected) {
                ASSERT_TRUE(clock.waitBlocked(1));  // not its episode: waits on
                clock.advance(1ns);
            }
        } else {
            clock.advance(1ns);
        }
        taker.join();
    }
    EXPECT_EQ(result, c.expected ? 1 : 0);
    EXPECT_EQ(clock.blocked(), 0);
}

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, AckChannelFakeClock,
    ::testing::Values(TakeCase{"AcknowledgedAlready", true, false, 2, true},
                      TakeCase{"AcknowledgedBeforeDeadline", false, true, 2, true},
                      TakeCase{"AnEarlierEpisodesAckIsNotItsOwn", false, true, 1, false},
                      TakeCase{"DeadlineComesFirst", false, false, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FakeClock, SleepersWakeAtTheirDeadlineAndNotBefore) {
    FakeClock clock;
    std::atomic<int> woken{0};
    std::thread shortSleep([&] {
        clock.sleepFor(100ms);
        ++woken;
    });
    std::thread longSleep([&] {
        clock.sleepFor(250ms);
        ++woken;
    });
    ASSERT_TRUE(clock.waitBlocked(2));
    clock.advance(99ms);
    ASSERT_TRUE(clock.waitBlocked(2));
    EXPECT_EQ(woken, 0);
    clock.advance(1ms);
    shortSleep.join();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(clock.waitBlocked(1));
    clock.advance(150ms);
    longSleep.join();
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(clock.blocked(), 0);
}

TEST(PagerState, EpisodeStartsOnceAndEndsOnce) {
    PagerState state;
    EXPECT_FALSE(state.acknowledge());  // nothing to acknowledge: no change
    EXPECT_FALSE(state.isRinging());

    EXPECT_FALSE(state.recordIncoming("FIRST", "(323) 223-5786"));
    EXPECT_TRUE(state.recordIncoming("SECOND", "(213) 070-6433"));
    EXPECT_TRUE(state.isRinging());
    EXPECT_EQ(state.readIncoming(),
              std::make_pair(std::string("SECOND"), std::string("(213) 070-6433")));

    EXPECT_TRUE(state.acknowledge());
    EXPECT_FALSE(state.acknowledge());
    EXPECT_EQ(state.endEpisode(), std::nullopt);
    EXPECT_FALSE(state.isRinging());
    // The last message and caller outlive the acknowledgement.
    EXPECT_EQ(state.readCurrentMsg(), "SECOND");
    EXPECT_FALSE(state.recordIncoming("THIRD", "(016) 777-2161"));
}

// Episodes are numbered in the order they start; the messages of one
// episode share its number, and an acknowledgement names it.
TEST(PagerState, EpisodesAreNumberedAndAcknowledgementsNameThem) {
    PagerState state;
    const std::vector<std::pair<bool, Episode>> expected = {
        {false, 1}, {true, 1}, {true, 1}};
    for (const auto& [wasRinging, episode] : expected) {
        const PagerState::Recorded r = state.recordPage("M", "C");
        EXPECT_EQ(r.wasRinging, wasRinging);
        EXPECT_EQ(r.episode, episode);
    }
    EXPECT_EQ(state.endEpisode(), std::optional<Episode>(1));
    EXPECT_EQ(state.endEpisode(), std::nullopt);
    EXPECT_EQ(state.recordPage("M", "C").episode, 2u);
    EXPECT_EQ(state.endEpisode(), std::optional<Episode>(2));
}

TEST(PagerState, SquelchStartsOnWithNoSecretAndClosingTwiceIsSafe) {
    PagerState state;
    EXPECT_TRUE(state.readSquelch().enabled);
    EXPECT_EQ(state.readSquelch().secret, "");
    state.setSharedSecret(std::string("K\0Y", 3));
    state.setSquelch(false);
    EXPECT_FALSE(state.readSquelch().enabled);
    EXPECT_EQ(state.readSquelch().secret, std::string("K\0Y", 3));
}

}  // namespace
}  // namespace talvik::alert
