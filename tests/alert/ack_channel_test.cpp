// The acknowledgement channel, the fake clock it waits through in the ring
// tests, and the pager state's episode bookkeeping.
#include "alert/ack_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/fake_clock.h"
#include "alert/pager_state.h"

namespace talvik::alert {
namespace {

using namespace std::chrono_literals;

// A flag a thread raises and the test waits for, without guessing at time.
class Signal {
public:
    void raise() {
        std::lock_guard lock(mu_);
        raised_ = true;
        cv_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds patience) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, patience, [&] { return raised_; });
    }
    bool raised() {
        std::lock_guard lock(mu_);
        return raised_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool raised_ = false;
};

TEST(AckChannel, PutWaitsWhileTheSlotIsFullAndNoTokenIsLost) {
    AckChannel channel;
    channel.put();
    Signal secondPut;
    std::thread putter([&] {
        channel.put();
        secondPut.raise();
    });
    // A second put must not get past a full slot. Watching it for a while can
    // only fail a channel that lets it through.
    EXPECT_FALSE(secondPut.waitFor(100ms));
    const auto far = std::chrono::steady_clock::now() + 30s;
    EXPECT_TRUE(channel.takeUntil(far));
    EXPECT_TRUE(secondPut.waitFor(30s));
    EXPECT_TRUE(channel.full());
    EXPECT_TRUE(channel.takeUntil(far));  // the second token was kept, not merged
    EXPECT_FALSE(channel.full());
    EXPECT_FALSE(channel.takeUntil(std::chrono::steady_clock::now()));
    putter.join();
}

TEST(AckChannel, RealClockTakeEndsOnTheTokenOrOnTheDeadline) {
    AckChannel channel;
    const auto deadline = std::chrono::steady_clock::now() + 20ms;
    EXPECT_FALSE(channel.takeUntil(deadline));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);

    // A token put while the taker waits ends the wait long before its deadline.
    const auto start = std::chrono::steady_clock::now();
    std::thread putter([&] { channel.put(); });
    EXPECT_TRUE(channel.takeUntil(start + 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    putter.join();
}

// The same race under virtual time: nothing moves until the test moves it.
struct TakeCase {
    const char* name;
    bool tokenBefore;      // a token waits in the slot before the take
    bool putWhileWaiting;  // the test puts one while the taker is blocked
    bool expected;
};

class AckChannelFakeClock : public ::testing::TestWithParam<TakeCase> {};

TEST_P(AckChannelFakeClock, TakeUntil) {
    const TakeCase& c = GetParam();
    FakeClock clock;
    AckChannel channel(clock);
    if (c.tokenBefore) channel.put();
    const auto deadline = clock.now() + 5s;
    std::atomic<int> result{-1};
    std::thread taker([&] { result = channel.takeUntil(deadline) ? 1 : 0; });
    if (c.tokenBefore) {
        taker.join();
    } else {
        ASSERT_TRUE(clock.waitBlocked(1));
        clock.advanceTo(deadline - 1ns);
        ASSERT_TRUE(clock.waitBlocked(1));  // one tick early: still waiting
        EXPECT_EQ(result, -1);
        if (c.putWhileWaiting) {
            channel.put();
        } else {
            clock.advance(1ns);
        }
        taker.join();
    }
    EXPECT_EQ(result, c.expected ? 1 : 0);
    EXPECT_FALSE(channel.full());
    EXPECT_EQ(clock.blocked(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AckChannelFakeClock,
                         ::testing::Values(TakeCase{"TokenAlreadyThere", true, false, true},
                                           TakeCase{"TokenArrivesBeforeDeadline", false, true,
                                                    true},
                                           TakeCase{"DeadlineComesFirst", false, false, false}),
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
    EXPECT_FALSE(state.isRinging());
    // The last message and caller outlive the acknowledgement.
    EXPECT_EQ(state.readCurrentMsg(), "SECOND");
    EXPECT_FALSE(state.recordIncoming("THIRD", "(016) 777-2161"));
}

TEST(PagerState, SquelchStartsOnWithNoSecretAndClosingTwiceIsSafe) {
    PagerState state;
    EXPECT_TRUE(state.readSquelch().enabled);
    EXPECT_EQ(state.readSquelch().secret, "");
    state.setSharedSecret(std::string("K\0Y", 3));
    state.setSquelch(false);
    EXPECT_FALSE(state.readSquelch().enabled);
    EXPECT_EQ(state.readSquelch().secret, std::string("K\0Y", 3));

    state.closeListener();
    state.closeListener();
    EXPECT_FALSE(state.hasListener());
}

}  // namespace
}  // namespace talvik::alert
