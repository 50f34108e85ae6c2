// The program's clock: std::chrono's steady clock with real sleeps and timed
// condition-variable waits.
#include "alert/clock.h"

#include <thread>

namespace talvik::alert {

namespace {

class SteadyClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline, const std::function<bool()>& ready) override {
        return cv.wait_until(lock, deadline, ready);
    }
    void sleepFor(Duration span) override { std::this_thread::sleep_for(span); }
};

}  // namespace

Clock& steadyClock() {
    // Never destroyed: detached ring threads may still use it while the
    // process ends.
    static SteadyClock* clock = new SteadyClock;
    return *clock;
}

}  // namespace talvik::alert
