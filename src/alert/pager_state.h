// The state the UI thread and the worker threads share, all under one lock.
// Every operation takes mu, reads or writes, and releases it before anything
// else happens: nothing here waits, posts, sends or receives under mu.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "link/datagram.h"

namespace talvik::alert {

// Alert episodes are numbered from 1 in the order they start, so an
// acknowledgement names the episode it ends.
using Episode = std::uint64_t;

class PagerState {
public:
    PagerState() = default;
    PagerState(const PagerState&) = delete;
    PagerState& operator=(const PagerState&) = delete;

    void setSquelch(bool on);
    void setSharedSecret(std::string secret);
    link::Squelch readSquelch() const;

    // Records the message and caller and marks an alert in progress; returns
    // whether one was already in progress.
    bool recordIncoming(std::string message, std::string caller);
    struct Recorded {
        bool wasRinging;
        Episode episode;  // the episode the message belongs to
    };
    Recorded recordPage(std::string message, std::string caller);
    // Ends the alert in progress; false (and no change) when there was none.
    bool acknowledge();
    // The same, naming the episode it ended.
    std::optional<Episode> endEpisode();
    bool isRinging() const;
    std::string readCurrentMsg() const;
    std::pair<std::string, std::string> readIncoming() const;  // (message, caller)

private:
    mutable std::mutex mu;
    bool enableSquelch = true;
    std::string sharedSecret;
    bool ringing = false;
    Episode episode = 0;  // the latest episode; 0 before the first
    std::string currentMsg;
    std::string currentCaller;
};

}  // namespace talvik::alert
