// The alert sound through the desktop's players, each started without a
// shell and waited for on the sound thread; the bell when none of them works.
#include "alert/beep_other.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "alert/process.h"

namespace talvik::alert {

namespace {

void writeBell() {
    // Unbuffered, straight to descriptor 1: stdio's buffer may never be
    // flushed, and the bell must come now.
    const char bel = '\a';
    while (write(STDOUT_FILENO, &bel, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int playAlertSound(const std::optional<std::string>& searchPath) {
    const std::vector<std::vector<std::string>> players = {
        {"paplay", kAlertSoundFile},
        {"aplay", kAlertSoundFile},
        {"canberra-gtk-play", "--id", "message"},
    };
    for (std::size_t i = 0; i < players.size(); ++i) {
        const int status =
            searchPath ? runCommand(players[i], *searchPath) : runCommand(players[i]);
        if (status == 0) return static_cast<int>(i);
    }
    writeBell();
    return static_cast<int>(players.size());
}

void beep() { beep(BeepOptions{}); }

void beep(BeepOptions options) {
    const std::function<void()> onDone = options.onDone;
    try {
        std::thread([options = std::move(options)] {
            playAlertSound(options.searchPath);
            if (options.onDone) options.onDone();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this tick stays silent; the flashing goes on.
        if (onDone) onDone();
    }
}

}  // namespace talvik::alert
