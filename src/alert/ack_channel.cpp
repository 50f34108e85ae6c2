// The acknowledgement channel: the highest acknowledged episode under a
// mutex, with one condition variable for the ring threads. Episodes end in
// the order they start, so one number says which ones are over, and nothing
// stays behind for an episode whose ring thread never started.
#include "alert/ack_channel.h"

#include <algorithm>

namespace talvik::alert {

void AckChannel::put(Episode episode) {
    std::lock_guard lock(mu_);
    acknowledged_ = std::max(acknowledged_, episode);
    cv_.notify_all();
}

bool AckChannel::takeUntil(Episode episode, Clock::TimePoint deadline) {
    std::unique_lock lock(mu_);
    return clock_.waitUntil(lock, cv_, deadline, [&] { return acknowledged_ >= episode; });
}

void AckChannel::enter(Episode episode) {
    std::lock_guard lock(mu_);
    ++ringing_[episode];
}

void AckChannel::leave(Episode episode) {
    std::lock_guard lock(mu_);
    if (--ringing_[episode] <= 0) ringing_.erase(episode);
}

bool AckChannel::full() const {
    std::lock_guard lock(mu_);
    return !ringing_.empty() && ringing_.begin()->first <= acknowledged_;
}

}  // namespace talvik::alert
