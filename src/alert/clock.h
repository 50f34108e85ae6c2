// Time for the ring cycle, behind a seam: the program uses the steady clock,
// tests use a clock they advance by hand to ring for minutes in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace talvik::alert {

class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // Waits on cv (lock held on entry and exit) until ready() holds or the
    // deadline has passed; returns ready(). Whoever makes ready() true
    // notifies cv.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint deadline, const std::function<bool()>& ready) = 0;
    virtual void sleepFor(Duration span) = 0;
};

// The real steady clock, shared by the whole program.
Clock& steadyClock();

}  // namespace talvik::alert
