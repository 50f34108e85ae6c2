// The ring cycle: handleIncoming on the listening thread, the ring thread of
// each episode, and showIncoming and stopRinging on the UI thread.
#include "alert/ring_cycle.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"

namespace talvik::alert {

namespace {

// The count of live ring threads.
struct RingThreads {
    std::mutex mu;
    std::condition_variable changed;
    int live = 0;

    void add(int delta) {
        std::lock_guard lock(mu);
        live += delta;
        changed.notify_all();
    }
};

RingThreads& ringThreads() {
    // Never destroyed: detached ring threads may outlive main.
    static RingThreads* threads = new RingThreads;
    return *threads;
}

struct RingThreadEnd {
    ~RingThreadEnd() { ringThreads().add(-1); }
};

void postPanel(const RingBindings& b, PanelColour colour) {
    b.post([view = b.view, colour] { view->setPanel(colour); });
}

// Three flashes: red, dark, red, dark, red, dark; the pause after the last
// dark is the wait for the next tick.
void flash(const RingBindings& b) {
    for (int i = 0; i < kFlashesPerTick; ++i) {
        postPanel(b, PanelColour::AlertRed);
        b.clock->sleepFor(kFlashOn);
        postPanel(b, PanelColour::Dark);
        if (i + 1 < kFlashesPerTick) b.clock->sleepFor(kFlashOff);
    }
}

void startRingThread(const RingBindings& b, Clock::TimePoint episodeStart) {
    ringThreads().add(1);
    try {
        std::thread([b, episodeStart] {
            RingThreadEnd end;
            ringLoop(b, episodeStart);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the texts, ACK and notification still show.
        ringThreads().add(-1);
    }
}

}  // namespace

void handleIncoming(const RingBindings& b, std::string_view message,
                    const std::string& senderText) {
    const std::string caller = addressing::ipToPhoneNumber(addressing::parseIpAddress(senderText));
    std::string text(message);
    const bool wasRinging = b.state->recordIncoming(text, caller);
    // Sent from here, once per message: the UI thread may merge refreshes.
    if (b.notify) b.notify("SIGNAL: " + caller, text);
    if (wasRinging) {
        b.postLatest(b.incomingSlot,
                     [view = b.view, state = b.state] { showIncoming(*view, *state, true); });
        return;
    }
    // Once per episode: a new episode needs an ACK between, so these posts
    // are bounded by the user, not by the network.
    b.post([view = b.view, state = b.state] { showIncoming(*view, *state, false); });
    startRingThread(b, b.clock->now());
}

void showIncoming(const AlertView& view, const PagerState& state, bool wasRinging) {
    const auto [message, caller] = state.readIncoming();
    view.setStatus(message);
    view.setCallerId(caller);
    if (!wasRinging) {
        view.setAckVisible(true);
        view.raiseWindow();
    }
}

void ringLoop(const RingBindings& b, Clock::TimePoint episodeStart) {
    Clock& clock = *b.clock;
    const Clock::TimePoint muteAt = episodeStart + kMuteAfter;
    Clock::TimePoint nextTick = episodeStart + kTickPeriod;
    bool soundOn = true;
    for (;;) {
        const Clock::TimePoint deadline = soundOn ? std::min(nextTick, muteAt) : nextTick;
        if (b.ackChannel->takeUntil(deadline)) return;
        const Clock::TimePoint now = clock.now();
        if (soundOn && now >= muteAt) soundOn = false;
        if (now < nextTick) continue;

        if (soundOn && b.beep) b.beep();
        flash(b);
        b.post([view = b.view, message = b.state->readCurrentMsg()] { view->setStatus(message); });
        // The next tick on the three-second grid still ahead: a tick missed
        // while busy is dropped, never delivered late or twice.
        const Clock::TimePoint after = clock.now();
        while (nextTick <= after) nextTick += kTickPeriod;
    }
}

void stopRinging(const RingBindings& b) {
    if (!b.state->acknowledge()) return;
    b.ackChannel->put();
    b.view->setAckVisible(false);
    b.view->setPanel(PanelColour::Dark);
    b.view->setStatus(std::string(kStandby));
}

int liveRingThreads() {
    RingThreads& t = ringThreads();
    std::lock_guard lock(t.mu);
    return t.live;
}

bool waitForRingThreads(int count, std::chrono::steady_clock::duration patience) {
    RingThreads& t = ringThreads();
    std::unique_lock lock(t.mu);
    return t.changed.wait_for(lock, patience, [&] { return t.live == count; });
}

}  // namespace talvik::alert
