// The ring cycle: from an accepted message to its acknowledgement. Records
// each message, shows it, notifies, and runs one ring thread per alert
// episode that flashes the panel and beeps every three seconds until ACK.
//
// The widgets live above this library: the window fills in AlertView with
// its UI-thread operations and the posting functions that reach that thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "alert/ack_channel.h"
#include "alert/clock.h"
#include "alert/pager_state.h"

namespace talvik::alert {

inline constexpr std::chrono::seconds kTickPeriod{3};
inline constexpr std::chrono::seconds kMuteAfter{300};
inline constexpr std::chrono::milliseconds kFlashOn{150};
inline constexpr std::chrono::milliseconds kFlashOff{100};
inline constexpr int kFlashesPerTick = 3;
inline constexpr std::string_view kStandby = "STATUS: STANDBY";

// The posting slot of the message and caller refresh: refreshes still
// pending collapse into one, so a flood of datagrams cannot grow the queue.
inline constexpr int kIncomingSlot = 3;

enum class PanelColour { Dark, AlertRed };

// Operations on the window; each runs only on the UI thread.
struct AlertView {
    std::function<void(const std::string& text)> setStatus;
    std::function<void(const std::string& capcode)> setCallerId;
    std::function<void(bool visible)> setAckVisible;
    std::function<void(PanelColour colour)> setPanel;
    std::function<void()> raiseWindow;  // show, raise and focus
};

using UiTask = std::function<void()>;

// Everything the cycle works with. Ring threads keep a copy of it, so the
// shared pieces are held by shared_ptr and the functions by value.
struct RingBindings {
    std::shared_ptr<PagerState> state;
    std::shared_ptr<AckChannel> ackChannel;
    Clock* clock = &steadyClock();                     // must outlive every ring thread
    std::function<void(UiTask)> post;                  // never waits
    std::function<void(int slot, UiTask)> postLatest;  // never waits; replaces a pending one
    // A desktop notification; only enqueues, never waits for the desktop.
    std::function<void(const std::string& title, const std::string& body)> notify;
    std::function<void()> beep;  // returns at once
    std::shared_ptr<const AlertView> view;
    int incomingSlot = kIncomingSlot;
};

// On the listening thread, for each accepted message: records it and its
// caller, notifies, posts the refresh of the texts (and, for the first
// message of an episode, ACK and raise), and starts the episode's ring
// thread.
void handleIncoming(const RingBindings& bindings, std::string_view message,
                    const std::string& senderText);

// On the UI thread: shows the current message and caller as they are now
// (possibly a later message's); the first message of an episode also shows
// ACK and brings the window to the front.
void showIncoming(const AlertView& view, const PagerState& state, bool wasRinging);

// The ring thread's body: ticks every three seconds from episodeStart (a
// beep in the first five minutes, three flashes, the status write) until it
// takes an acknowledgement.
void ringLoop(const RingBindings& bindings, Clock::TimePoint episodeStart);

// On the UI thread, from ACK: ends the episode in progress, if any.
void stopRinging(const RingBindings& bindings);

// Ring threads alive in this process, for tests and the benchmark.
int liveRingThreads();
// Waits (real time) until exactly count ring threads are alive.
bool waitForRingThreads(int count, std::chrono::steady_clock::duration patience);

}  // namespace talvik::alert
