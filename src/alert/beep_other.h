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

#include "base/translation.h"

namespace talvik::alert {

// The desktop theme's sound, for the players that decode Ogg.
inline constexpr const char* kAlertSoundFile = "/usr/share/sounds/freedesktop/stereo/complete.oga";

// aplay reads WAV only (it plays Ogg bytes as loud noise), so it gets the
// program's own chime, a PCM WAV the build makes. Installed under
// share/talvik beside bin/; in the build tree under share/talvik beside the
// program.
inline constexpr const char* kChimeName = "talvik/chime.wav";  // under share/
// The chime as the program finds it from its own location; none when it
// is missing, and then aplay is not tried.
std::optional<std::string> installedChime();

// How long one player may take before it counts as hung and is killed.
// The longest sound we play is the theme's, 1.09 s; a suspended or Bluetooth
// sink can take about a second more to wake and start it, hence the margin.
// A hung player killed at the bound still leaves the next player time to
// play the 0.35 s chime before the next three-second tick, so the next
// player runs every tick and only one player is ever alive.
inline constexpr std::chrono::milliseconds kLongestSound{1100};
inline constexpr std::chrono::milliseconds kSinkWakeMargin{1200};
inline constexpr std::chrono::milliseconds kPlayerDeadline = kLongestSound + kSinkWakeMargin;
inline constexpr std::chrono::milliseconds kChimeLength{350};  // tools/make_chime.cpp
// Starting aplay and opening the device take well under this.
inline constexpr std::chrono::milliseconds kPlayerStart{300};
static_assert(kPlayerDeadline + kPlayerStart + kChimeLength < std::chrono::seconds(3),
              "a hung player and the next one must fit in one tick");

// What sounded: one of the players, in the order they are tried, or the bell.
enum class SoundWay { Paplay, Aplay, CanberraGtkPlay, Bell };

// Told once, on standard error and in a notification of its own, when no
// player works: the page's own texts stay as they are. In the user's
// language (base::tr) where it is shown.
inline constexpr const char* kNoSoundTitle = N_("NO SOUND ON THIS STATION");
inline constexpr const char* kNoSoundText =
    N_("No sound player works here (tried paplay, aplay and canberra-gtk-play): pages flash "
       "and ring the display's bell instead. Installing pulseaudio-utils or alsa-utils gives "
       "them a sound.");

// What the station does when no player works, besides the bell byte on
// standard output (which reaches only a terminal). Both are called on the
// sound thread and must only hand the work on (post it to the UI thread).
struct SilenceHooks {
    std::function<void()> ringDisplayBell;  // every silent beep
    std::function<void(const std::string& title, const std::string& body)> notify;  // once
};

struct BeepOptions {
    // The PATH value the players are looked up on; none: the process's PATH.
    std::optional<std::string> searchPath;
    // The WAV aplay gets; none: installedChime().
    std::optional<std::string> chimeFile = std::nullopt;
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
    // Set before the first beep, or at any time from any thread.
    void setSilenceHooks(SilenceHooks hooks);

    // The sound thread's work: each player in turn until one exits 0 within
    // the deadline (a late one is killed), else one BEL byte on standard
    // output, the display's bell, and the first time a word to the user.
    SoundWay play();

private:
    void finish();
    void soundSilence();

    const BeepOptions options_;
    mutable std::mutex mu_;
    bool inFlight_ = false;
    bool stopped_ = false;
    pid_t player_ = -1;  // the player running now, not yet reaped
    SilenceHooks silence_;
    bool toldSilence_ = false;
    std::thread thread_;
};

// The program's alert sound.
AlertSound& programSound();
// programSound().beep(): plays the alert sound once, returns at once.
void beep();
// programSound().stop(): no player outlives an orderly exit.
void stopAlertSound();

}  // namespace talvik::alert
