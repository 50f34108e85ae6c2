// A clock for tests that moves only when the test moves it, so minutes of
// ringing run in milliseconds. Threads sleeping or waiting on it block until
// virtual time reaches their deadline; the test can wait, without guessing
// at real time, until every thread it expects is blocked on the clock again.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "alert/clock.h"

namespace talvik::alert {

class FakeClock final : public Clock {
public:
    using RealDuration = std::chrono::steady_clock::duration;
    static constexpr RealDuration kPatience = std::chrono::seconds(30);

    FakeClock() = default;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    TimePoint now() override {
        std::lock_guard guard(mu_);
        return now_;
    }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& ready) override {
        auto waiter = std::make_shared<Waiter>(Waiter{deadline, lock.mutex(), &cv});
        {
            std::lock_guard guard(mu_);
            waiters_.push_back(waiter);
            changed_.notify_all();
        }
        // The caller's lock is held from each check to cv.wait, and advance()
        // takes that lock before notifying, so a deadline is never missed.
        while (!ready() && now() < deadline) cv.wait(lock);
        // Leave the registry only once advance() has let go of our cv and
        // mutex: they may die as soon as we return.
        lock.unlock();
        {
            std::unique_lock guard(mu_);
            changed_.wait(guard, [&] { return waiter->notifying == 0; });
            waiters_.remove(waiter);
            changed_.notify_all();
        }
        lock.lock();
        return ready();
    }

    void sleepFor(Duration span) override {
        std::unique_lock guard(mu_);
        auto sleeper = std::make_shared<Waiter>(Waiter{now_ + span, nullptr, nullptr});
        waiters_.push_back(sleeper);
        changed_.notify_all();
        changed_.wait(guard, [&] { return now_ >= sleeper->deadline; });
        waiters_.remove(sleeper);
        changed_.notify_all();
    }

    // Moves virtual time forward and wakes every thread whose deadline came.
    // Returns at once: pair it with waitBlocked() to let them run.
    void advance(Duration span) { advanceTo(now() + span); }

    void advanceTo(TimePoint when) {
        std::list<std::shared_ptr<Waiter>> due;
        {
            std::lock_guard guard(mu_);
            if (when > now_) now_ = when;
            for (auto& w : waiters_) {
                if (w->cv != nullptr && w->deadline <= now_) {
                    ++w->notifying;
                    due.push_back(w);
                }
            }
            changed_.notify_all();  // sleepers
        }
        for (auto& w : due) {
            { std::lock_guard theirs(*w->mutex); }
            w->cv->notify_all();
            std::lock_guard guard(mu_);
            --w->notifying;
            changed_.notify_all();
        }
    }

    // Threads blocked on the clock whose deadline lies in the future.
    int blocked() {
        std::lock_guard guard(mu_);
        return blockedLocked();
    }

    // Waits (real time, up to the patience) until exactly `threads` threads
    // are blocked on the clock with a deadline still ahead; false on timeout.
    bool waitBlocked(int threads, RealDuration patience = kPatience) {
        std::unique_lock guard(mu_);
        return changed_.wait_for(guard, patience, [&] { return blockedLocked() == threads; });
    }

    // Runs virtual time forward by span, stopping at every deadline on the
    // way and letting the `threads` participants settle at each, as a real
    // clock would; none of them may start or end meanwhile. False if they
    // did not settle within the patience.
    bool runFor(Duration span, int threads) {
        const TimePoint target = now() + span;
        for (;;) {
            if (!waitBlocked(threads)) return false;
            std::optional<TimePoint> next;
            {
                std::lock_guard guard(mu_);
                for (auto& w : waiters_) {
                    if (w->deadline > now_ && (!next || w->deadline < *next)) next = w->deadline;
                }
            }
            if (!next || *next > target) break;
            advanceTo(*next);
        }
        advanceTo(target);
        return waitBlocked(threads);
    }

private:
    struct Waiter {
        TimePoint deadline;
        std::mutex* mutex;  // the waiter's lock; none for a sleeper
        std::condition_variable* cv;
        int notifying = 0;  // advance() is touching mutex and cv
    };

    int blockedLocked() const {
        return static_cast<int>(std::count_if(waiters_.begin(), waiters_.end(),
                                              [&](auto& w) { return w->deadline > now_; }));
    }

    std::mutex mu_;
    std::condition_variable changed_;
    TimePoint now_{};
    std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace talvik::alert
