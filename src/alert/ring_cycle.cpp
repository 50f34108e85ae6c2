// The ring cycle: handleIncoming on the listening thread, the ring thread of
// each episode, and showIncoming and stopRinging on the UI thread.
#include "alert/ring_cycle.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"

namespace talvik::alert {

namespace {

bool startNamedThread(RingThreads::Body body) {
    try {
        std::thread thread(std::move(body));
        ::pthread_setname_np(thread.native_handle(), "talvik-ring");
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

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

// The message and caller, read together when the task runs on the UI
// thread, through the one slot every such write shares: a write that waits
// in the queue can never show one page's message beside another's caller.
void postShownPage(const RingBindings& b) {
    b.postLatest(b.shownPageSlot,
                 [view = b.view, state = b.state] { showIncoming(*view, *state, true); });
}

// Starts the episode's ring thread, its ticks counted from now.
void startRingThread(const RingBindings& b, Episode episode) {
    const Clock::TimePoint start = b.clock->now();
    const bool started = b.ringThreads->start([b, episode, start] {
        b.ackChannel->enter(episode);
        ringLoop(b, episode, start);
        b.ackChannel->leave(episode);
    });
    // No thread to be had: the texts, ACK and notification still show, and
    // the status line says why nothing flashes. Nothing is left behind: the
    // episode's acknowledgement simply finds no thread to end.
    if (!started) b.post([view = b.view] { view->setStatus(link::statusText(link::AlertOutcome::noRingThread)); });
}

}  // namespace

RingThreads::RingThreads() : RingThreads(startNamedThread) {}

RingThreads::RingThreads(Start start) : start_(std::move(start)) {}

bool RingThreads::start(Body body) {
    add(1);
    // The count goes down as the body ends, before the thread lets go of
    // what it holds: waitForLive(0) then means no ring thread is at work.
    const bool started = start_([this, body = std::move(body)] {
        body();
        add(-1);
    });
    if (!started) add(-1);
    return started;
}

int RingThreads::live() const {
    std::lock_guard lock(mu_);
    return live_;
}

bool RingThreads::waitForLive(int count, std::chrono::steady_clock::duration patience) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, patience, [&] { return live_ == count; });
}

void RingThreads::add(int delta) {
    std::lock_guard lock(mu_);
    live_ += delta;
    changed_.notify_all();
}

std::shared_ptr<RingThreads> programRingThreads() {
    // Never destroyed: detached ring threads may outlive main.
    static auto* threads = new std::shared_ptr<RingThreads>(std::make_shared<RingThreads>());
    return *threads;
}

void handleIncoming(const RingBindings& b, std::string_view message,
                    const std::string& senderText) {
    const std::string caller = addressing::ipToPhoneNumber(addressing::parseIpAddress(senderText));
    std::string text(message);
    const PagerState::Recorded recorded = b.state->recordPage(text, caller);
    // Sent from here, once per message: the UI thread may merge refreshes.
    if (b.notify) b.notify("SIGNAL: " + caller, text);
    if (recorded.wasRinging) {
        postShownPage(b);
        return;
    }
    // Once per episode: a new episode needs an ACK between, so these posts
    // are bounded by the user, not by the network.
    b.post([view = b.view, state = b.state] { showIncoming(*view, *state, false); });
    startRingThread(b, recorded.episode);
}

void showIncoming(const AlertView& view, PagerState& state, bool wasRinging) {
    const auto [message, caller] = state.readForDisplay();
    view.setStatus(message);
    view.setCallerId(caller);
    if (!wasRinging) {
        view.setAckVisible(true);
        view.raiseWindow();
    }
}

void ringLoop(const RingBindings& b, Episode episode, Clock::TimePoint episodeStart) {
    Clock& clock = *b.clock;
    // Both deadlines belong to this episode alone: a page after an ACK has
    // a ring thread and a five-minute sound window of its own.
    const Clock::TimePoint muteAt = episodeStart + kMuteAfter;
    Clock::TimePoint nextTick = episodeStart + kTickPeriod;
    bool soundOn = true;
    // The page last sounded for: once the five minutes are over, a new page
    // (another text or caller) still sounds once, so one stale page cannot
    // silence every page after it until ACK.
    std::uint64_t heard = b.state->latestPage();
    for (;;) {
        const Clock::TimePoint deadline = soundOn ? std::min(nextTick, muteAt) : nextTick;
        if (b.ackChannel->takeUntil(episode, deadline)) return;
        const Clock::TimePoint now = clock.now();
        if (soundOn && now >= muteAt) soundOn = false;
        if (now < nextTick) continue;

        const std::uint64_t latest = b.state->latestPage();
        if ((soundOn || latest != heard) && b.beep) b.beep();
        heard = latest;
        flash(b);
        postShownPage(b);
        // The next tick on the three-second grid still ahead: a tick missed
        // while busy is dropped, never delivered late or twice.
        const Clock::TimePoint after = clock.now();
        while (nextTick <= after) nextTick += kTickPeriod;
    }
}

AckOutcome stopRinging(const RingBindings& b) {
    const PagerState::Acknowledged ack = b.state->acknowledgeShown();
    if (!ack.ended) return AckOutcome::NothingRinging;
    b.ackChannel->put(*ack.ended);  // never waits
    if (ack.next) {
        // The page that came as ACK was pressed was never on screen: it is
        // shown now and rings as a page of its own.
        b.view->setPanel(PanelColour::Dark);
        showIncoming(*b.view, *b.state, false);
        startRingThread(b, *ack.next);
        return AckOutcome::NewPageRinging;
    }
    b.view->setAckVisible(false);
    b.view->setPanel(PanelColour::Dark);
    b.view->setStatus(link::statusText(link::AlertOutcome::standby));
    return AckOutcome::Ended;
}

int liveRingThreads() { return programRingThreads()->live(); }

bool waitForRingThreads(int count, std::chrono::steady_clock::duration patience) {
    return programRingThreads()->waitForLive(count, patience);
}

}  // namespace talvik::alert
