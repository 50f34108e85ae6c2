// The alert sound through the desktop's players, each started without a
// shell and waited for, up to its deadline, on the sound thread; the bell
// when none of them works.
#include "alert/beep_other.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/program_folder.h"
#include "base/translation.h"

namespace talvik::alert {

namespace {

void writeBell() {
    // Unbuffered, straight to descriptor 1: stdio's buffer may never be
    // flushed, and the bell must come now.
    const char bel = '\a';
    while (write(STDOUT_FILENO, &bel, 1) < 0 && errno == EINTR) {
    }
}

struct Player {
    SoundWay way;
    std::vector<std::string> argv;
};

// In the order tried. Each gets a file it can decode: paplay the theme's
// Ogg sound, aplay our WAV chime (left out when the chime is missing),
// canberra-gtk-play the theme's sound by its name.
std::vector<Player> players(const std::optional<std::string>& chime) {
    std::vector<Player> all;
    all.push_back(Player{SoundWay::Paplay, {"paplay", kAlertSoundFile}});
    if (chime) all.push_back(Player{SoundWay::Aplay, {"aplay", *chime}});
    all.push_back(Player{SoundWay::CanberraGtkPlay, {"canberra-gtk-play", "--id", "message"}});
    return all;
}

std::string processPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace

std::optional<std::string> installedChime() {
    const std::optional<std::filesystem::path> chime = base::programData(kChimeName);
    std::error_code error;
    if (!chime || !std::filesystem::is_regular_file(*chime, error)) return std::nullopt;
    return chime->string();
}

AlertSound::AlertSound(BeepOptions options) : options_(std::move(options)) {}

AlertSound::~AlertSound() {
    stop();
    join();
}

void AlertSound::join() {
    // beep() no longer starts a thread once stopped, so thread_ stays put.
    if (thread_.joinable()) thread_.join();
}

bool AlertSound::beep() {
    std::lock_guard lock(mu_);
    if (inFlight_ || stopped_) return false;
    // The last sound thread has cleared inFlight_ as its final step.
    if (thread_.joinable()) thread_.join();
    inFlight_ = true;
    try {
        thread_ = std::thread([this] {
            play();
            finish();
        });
    } catch (const std::system_error&) {
        // No thread to be had: this tick stays silent; the flashing goes on.
        inFlight_ = false;
        return false;
    }
    ::pthread_setname_np(thread_.native_handle(), "talvik-sound");
    return true;
}

void AlertSound::finish() {
    const std::function<void()> onDone = options_.onDone;
    {
        std::lock_guard lock(mu_);
        inFlight_ = false;
    }
    if (onDone) onDone();
}

void AlertSound::stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    // Not reaped yet (the sound thread clears player_ first), so the group
    // id cannot belong to anyone else.
    if (player_ > 0) ::kill(-player_, SIGKILL);
}

bool AlertSound::inFlight() const {
    std::lock_guard lock(mu_);
    return inFlight_;
}

void AlertSound::setSilenceHooks(SilenceHooks hooks) {
    std::lock_guard lock(mu_);
    silence_ = std::move(hooks);
}

void AlertSound::soundSilence() {
    writeBell();
    SilenceHooks hooks;
    bool first = false;
    {
        std::lock_guard lock(mu_);
        hooks = silence_;
        first = !std::exchange(toldSilence_, true);
    }
    if (hooks.ringDisplayBell) hooks.ringDisplayBell();
    if (!first) return;
    // Once per run: a station that cannot sound says so, beside the page,
    // not in its place.
    const std::string text = base::tr(kNoSoundText);
    std::fprintf(stderr, "talvik: %s\n", text.c_str());
    if (hooks.notify) hooks.notify(base::tr(kNoSoundTitle), text);
}

SoundWay AlertSound::play() {
    const std::string searchPath = options_.searchPath ? *options_.searchPath : processPath();
    static const std::optional<std::string> found = installedChime();
    for (const Player& player : players(options_.chimeFile ? options_.chimeFile : found)) {
        const std::optional<std::string> program = base::findOnPath(player.argv[0], searchPath);
        if (!program) continue;
        base::Child child;
        {
            std::lock_guard lock(mu_);
            if (stopped_) return SoundWay::Bell;  // exiting: no new player, no bell
            child = base::Child::start(*program, player.argv);
            if (!child) continue;
            player_ = child.pid();
        }
        const bool ended = child.endedWithin(options_.playerDeadline);
        {
            std::lock_guard lock(mu_);
            player_ = -1;
        }
        // A late player is killed with its group and counts as not working.
        if (!ended) child.killGroup();
        const int status = child.reap();
        if (ended && status == 0) return player.way;
    }
    {
        std::lock_guard lock(mu_);
        if (stopped_) return SoundWay::Bell;
    }
    soundSilence();
    return SoundWay::Bell;
}

AlertSound& programSound() {
    // Never destroyed: a sound thread may still be playing as the process
    // ends, and the players die with it.
    static AlertSound* sound = new AlertSound;
    return *sound;
}

void beep() { programSound().beep(); }

void stopAlertSound() {
    programSound().stop();
    programSound().join();
}

}  // namespace talvik::alert
