// The acknowledgement queue between the ACK button and the ring thread: room
// for exactly one token. put() waits while the slot is full; the ring thread
// waits for a token and a deadline at the same time.
#pragma once

#include <condition_variable>
#include <mutex>

#include "alert/clock.h"

namespace talvik::alert {

class AckChannel {
public:
    explicit AckChannel(Clock& clock = steadyClock()) : clock_(clock) {}
    AckChannel(const AckChannel&) = delete;
    AckChannel& operator=(const AckChannel&) = delete;

    void put();
    // Takes the token if there is one before the deadline; false at the deadline.
    bool takeUntil(Clock::TimePoint deadline);
    bool full() const;

private:
    Clock& clock_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool full_ = false;
};

}  // namespace talvik::alert
