// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "alert/ack_channel.h"
#include "alert/clock.h"
#include "alert/process.h"

namespace talvik::alert {
namespace {
class SteadyClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                   const std::function<bool()>& ready) override {
        return cv.wait_until(lock, deadline, ready);
    }
    void sleepFor(Duration) override {}
};
}  // namespace
Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}
void AckChannel::put() {}
bool AckChannel::takeUntil(Clock::TimePoint) { return false; }
bool AckChannel::full() const { return false; }
int runCommand(const std::vector<std::string>&) { return -1; }
}  // namespace talvik::alert
