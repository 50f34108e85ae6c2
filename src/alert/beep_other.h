// The audible alert of this Linux build: the desktop's sound players, tried
// in turn on a sound thread of its own, and the terminal bell when none works.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace talvik::alert {

inline constexpr const char* kAlertSoundFile = "/usr/share/sounds/freedesktop/stereo/complete.oga";

struct BeepOptions {
    // The PATH value the players are looked up on; none: the process's PATH.
    std::optional<std::string> searchPath;
    // Called on the sound thread as it ends, so tests can wait for it.
    std::function<void()> onDone;
};

// Plays the alert sound once. Returns at once; the players run (and are
// reaped) on a detached sound thread.
void beep();
void beep(BeepOptions options);

// The sound thread's work, run on the calling thread: paplay, then aplay,
// then canberra-gtk-play until one exits 0, else one BEL byte on standard
// output. Returns the index of the command that worked, or 3 for the bell.
int playAlertSound(const std::optional<std::string>& searchPath);

}  // namespace talvik::alert
