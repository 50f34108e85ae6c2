// The single-slot acknowledgement queue: a flag under a mutex, with one
// condition variable for both the putter and the taker.
#include "alert/ack_channel.h"

namespace talvik::alert {

void AckChannel::put() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return !full_; });
    full_ = true;
    cv_.notify_all();
}

bool AckChannel::takeUntil(Clock::TimePoint deadline) {
    std::unique_lock lock(mu_);
    if (!clock_.waitUntil(lock, cv_, deadline, [this] { return full_; })) return false;
    full_ = false;
    cv_.notify_all();  // a putter waiting for the slot
    return true;
}

bool AckChannel::full() const {
    std::lock_guard lock(mu_);
    return full_;
}

}  // namespace talvik::alert
