// The audible alert of this Linux build: the desktop's sound players, tried
// in turn on a sound thread, and the terminal bell when none works.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace talvik::alert {

inline constexpr const char* kAlertSoundFile = "/usr/share/sounds/freedesktop/stereo/complete.oga";

// How long one player may take before it counts as hung and is killed. The
// sound lasts about a second, and a working player starts it within a few
// hundred milliseconds; two seconds leaves room for a slow sound server yet
// stays under the three-second tick, so a player that hangs costs at most
// the next tick's beep (skipped while this one is in flight), never a pile
// of waiting players.
inline constexpr std::chrono::milliseconds kPlayerDeadline{2000};

// What sounded: one of the players, in the order they are tried, or the bell.
enum class SoundWay { Paplay, Aplay, CanberraGtkPlay, Bell };

struct BeepOptions {
    // The PATH value the players are looked up on; none: the process's PATH.
    std::optional<std::string> searchPath;
    std::chrono::milliseconds playerDeadline = kPlayerDeadline;
    // Called on the sound thread as it ends, so tests can wait for it.
    std::function<void()> onDone;
};

// The owner of the sound thread: at most one beep in flight. A beep asked
// for while one is still playing is skipped; the next tick asks again.
class AlertSound {
public:
    explicit AlertSound(BeepOptions options = {});
    ~AlertSound();  // stop(), then waits for the sound thread
    AlertSound(const AlertSound&) = delete;
    AlertSound& operator=(const AlertSound&) = delete;

    // Starts playing the sound once and returns at once; false (nothing
    // started) while a beep is in flight, after stop(), or with no thread.
    bool beep();
    // Kills the player in flight, with its process group, and starts no
    // more: for the program's exit.
    void stop();
    // After stop(): waits for the sound thread, which then ends at once.
    void join();
    bool inFlight() const;

    // The sound thread's work: each player in turn until one exits 0 within
    // the deadline (a late one is killed), else one BEL byte on standard
    // output.
    SoundWay play();

private:
    void finish();

    const BeepOptions options_;
    mutable std::mutex mu_;
    bool inFlight_ = false;
    bool stopped_ = false;
    pid_t player_ = -1;  // the player running now, not yet reaped
    std::thread thread_;
};

// The program's alert sound.
AlertSound& programSound();
// programSound().beep(): plays the alert sound once, returns at once.
void beep();
// programSound().stop(): no player outlives an orderly exit.
void stopAlertSound();

}  // namespace talvik::alert
