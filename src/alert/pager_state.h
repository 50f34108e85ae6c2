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

    // What ACK does: it acknowledges the page on screen. When a page came
    // after the one shown (one the window has not drawn yet), the episode
    // still ends, but a new one starts at once for that page.
    struct Acknowledged {
        std::optional<Episode> ended;  // none: no alert was in progress
        std::optional<Episode> next;   // the new episode of an unseen page
    };
    Acknowledged acknowledgeShown();

    // Pages are numbered as they come, a copy of the page before (the same
    // text from the same caller) keeping its number.
    std::uint64_t latestPage() const;
    // (message, caller) for the window to show now; from then on that page
    // counts as seen.
    std::pair<std::string, std::string> readForDisplay();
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
    std::uint64_t page = 0;       // the latest page's number; 0 before the first
    std::uint64_t shownPage = 0;  // the number of the page last put on screen
};

}  // namespace talvik::alert
