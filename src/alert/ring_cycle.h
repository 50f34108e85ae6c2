// The ring cycle: from an accepted message to its acknowledgement. Records
// each message, shows it, notifies, and runs one ring thread per alert
// episode that flashes the panel and beeps every three seconds until ACK.
//
// The widgets live above this library: the window fills in AlertView with
// its UI-thread operations and the posting functions that reach that thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "link/status_text.h"
#include "alert/ack_channel.h"
#include "alert/clock.h"
#include "alert/pager_state.h"

namespace talvik::alert {

inline constexpr std::chrono::seconds kTickPeriod{3};
inline constexpr std::chrono::seconds kMuteAfter{300};
inline constexpr std::chrono::milliseconds kFlashOn{150};
inline constexpr std::chrono::milliseconds kFlashOff{100};
inline constexpr int kFlashesPerTick = 3;

// The posting slot of every write of the shown page (status line and
// caller ID together, read at once when the task runs): writes still pending
// collapse into one, so a flood of datagrams cannot grow the queue, and the
// two texts on screen always belong to the same page.
inline constexpr int kShownPageSlot = 3;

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

// The owner of the ring threads: starts them (through a seam, so tests can
// make a start fail) and counts those alive, for tests and the benchmark.
//
// Ring threads are detached, not joined: each ends by itself once its
// episode is acknowledged, and holds shared copies of all it uses (the clock
// excepted, which outlives them); when the window closes the process ends
// with _exit, and joining a thread that still rings an unacknowledged page
// would only hold up the exit.
class RingThreads {
public:
    using Body = std::function<void()>;
    // Runs body on a new thread; false when none could be had.
    using Start = std::function<bool(Body body)>;

    RingThreads();  // real threads, named talvik-ring
    explicit RingThreads(Start start);
    RingThreads(const RingThreads&) = delete;
    RingThreads& operator=(const RingThreads&) = delete;

    bool start(Body body);
    int live() const;
    // Waits (real time) until exactly count ring threads are alive.
    bool waitForLive(int count, std::chrono::steady_clock::duration patience) const;

private:
    void add(int delta);
    Start start_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    int live_ = 0;
};

// The program's ring threads: the owner of bindings that name no other.
std::shared_ptr<RingThreads> programRingThreads();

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
    int shownPageSlot = kShownPageSlot;
    std::shared_ptr<RingThreads> ringThreads = programRingThreads();
};

// On the listening thread, for each accepted message: records it and its
// caller, notifies, posts the refresh of the texts (and, for the first
// message of an episode, ACK and raise), and starts the episode's ring
// thread.
void handleIncoming(const RingBindings& bindings, std::string_view message,
                    const std::string& senderText);

// On the UI thread: shows the current message and caller as they are now
// (possibly a later message's), both from one reading of the state; the
// first message of an episode also shows ACK and brings the window to the
// front.
// From then on the page shown counts as seen (what ACK acknowledges).
void showIncoming(const AlertView& view, PagerState& state, bool wasRinging);

// The ring thread's body: ticks every three seconds from episodeStart (a
// beep in the first five minutes, and once more for each new page after
// them; three flashes; the write of the shown page) until its episode is
// acknowledged.
void ringLoop(const RingBindings& bindings, Episode episode, Clock::TimePoint episodeStart);

// What an ACK did.
enum class AckOutcome {
    NothingRinging,  // no alert was in progress
    Ended,           // the alert is over: its bubbles can go
    NewPageRinging,  // a page came after the one on screen: it rings afresh
};

// On the UI thread, from ACK: ends the episode in progress, if any. It
// acknowledges what the window shows: a page not drawn yet starts a new
// episode (ACK, raise, flashing, sound) at once.
AckOutcome stopRinging(const RingBindings& bindings);

// The program's ring threads alive (programRingThreads), for the tests and
// the benchmark that drive the whole console.
int liveRingThreads();
// Waits (real time) until exactly count of them are alive.
bool waitForRingThreads(int count, std::chrono::steady_clock::duration patience);

}  // namespace talvik::alert
