// The acknowledgement channel between the ACK button and the ring threads.
// Each acknowledgement names its episode and reaches only that episode's
// ring thread: a page that starts a new episode right after an ACK gets a
// thread of its own, which the old episode's acknowledgement cannot end.
// Acknowledging never waits, so ACK never holds up the UI thread.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "alert/clock.h"
#include "alert/pager_state.h"

namespace talvik::alert {

class AckChannel {
public:
    explicit AckChannel(Clock& clock = steadyClock()) : clock_(clock) {}
    AckChannel(const AckChannel&) = delete;
    AckChannel& operator=(const AckChannel&) = delete;

    // Acknowledges the episode (and so every earlier one). Never waits.
    void put(Episode episode);
    // For the episode's ring thread: true once the episode is acknowledged,
    // false when the deadline comes first.
    bool takeUntil(Episode episode, Clock::TimePoint deadline);

    // A ring thread marks the span in which it rings its episode, so full()
    // can tell an acknowledgement that a live thread has yet to notice.
    void enter(Episode episode);
    void leave(Episode episode);
    // Whether an acknowledged episode still has its ring thread.
    bool full() const;

private:
    Clock& clock_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    Episode acknowledged_ = 0;        // every episode up to this one is over
    std::map<Episode, int> ringing_;  // episodes with a live ring thread
};

}  // namespace talvik::alert
