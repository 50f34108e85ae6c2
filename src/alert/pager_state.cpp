// The shared pager state.
#include "alert/pager_state.h"

namespace talvik::alert {

void PagerState::setSquelch(bool on) {
    std::lock_guard lock(mu);
    enableSquelch = on;
}

void PagerState::setSharedSecret(std::string secret) {
    std::lock_guard lock(mu);
    sharedSecret = std::move(secret);
}

// Copies both values under one lock, so they belong to the same moment; the two setters lock
// separately, so a reader may run between them.
link::Squelch PagerState::readSquelch() const {
    std::lock_guard lock(mu);
    return link::Squelch{enableSquelch, sharedSecret};
}

bool PagerState::recordIncoming(std::string message, std::string caller) {
    return recordPage(std::move(message), std::move(caller)).wasRinging;
}

PagerState::Recorded PagerState::recordPage(std::string message, std::string caller) {
    std::lock_guard lock(mu);
    // Must compare before the moves below overwrite the old texts. Pages A, A, B from one caller
    // number 1, 1, 2; the zero test counts a first page even when both texts are empty.
    if (page == 0 || message != currentMsg || caller != currentCaller) ++page;
    currentMsg = std::move(message);
    currentCaller = std::move(caller);
    const bool wasRinging = std::exchange(ringing, true);
    // An episode opens only on the change from silent to ringing; further pages join it.
    if (!wasRinging) ++episode;
    return Recorded{wasRinging, episode};
}

bool PagerState::acknowledge() { return endEpisode().has_value(); }

std::optional<Episode> PagerState::endEpisode() {
    std::lock_guard lock(mu);
    // Of several calls for one episode, only the first gets its number.
    if (!std::exchange(ringing, false)) return std::nullopt;
    return episode;
}

PagerState::Acknowledged PagerState::acknowledgeShown() {
    std::lock_guard lock(mu);
    if (!ringing) return {};
    Acknowledged result{.ended = episode, .next = std::nullopt};
    // If page 2 arrives while page 1 is shown in episode 4, this ends 4 and opens 5, so the unseen
    // page keeps ringing.
    if (page > shownPage) {
        result.next = ++episode;  // ringing stays on, for the page not yet seen
    } else {
        ringing = false;
    }
    return result;
}

std::uint64_t PagerState::latestPage() const {
    std::lock_guard lock(mu);
    return page;
}

std::pair<std::string, std::string> PagerState::readForDisplay() {
    std::lock_guard lock(mu);
    // Marked under the same lock as the copy, so no page can arrive between them and count as
    // seen.
    shownPage = page;
    return {currentMsg, currentCaller};
}

bool PagerState::isRinging() const {
    std::lock_guard lock(mu);
    return ringing;
}

std::string PagerState::readCurrentMsg() const {
    std::lock_guard lock(mu);
    return currentMsg;
}

// Leaves shownPage alone, so acknowledgeShown still treats a page read this way as unseen.
std::pair<std::string, std::string> PagerState::readIncoming() const {
    std::lock_guard lock(mu);
    return {currentMsg, currentCaller};
}

}  // namespace talvik::alert
