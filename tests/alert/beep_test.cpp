// Running the sound players: fake players written as shell scripts into a
// temporary directory that serves as PATH, with standard output captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alert/beep_other.h"
#include "base/process.h"

namespace talvik::alert {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::Child;
using base::findOnPath;
using base::runCommand;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A temporary directory of fake commands, each logging how it was called.
class FakeBin {
public:
    FakeBin() {
        std::string pattern = (fs::temp_directory_path() / "talvik-alert-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~FakeBin() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    FakeBin(const FakeBin&) = delete;
    FakeBin& operator=(const FakeBin&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path log() const { return dir_ / "calls.log"; }
    fs::path headsLog() const { return dir_ / "heads.log"; }

    // A command that logs its name and arguments, and the first 12 bytes (in
    // hex) of the file its last argument names, if any; then runs body.
    void add(const std::string& name, const std::string& body,
             fs::perms mode = fs::perms::owner_all) {
        const fs::path path = dir_ / name;
        std::ofstream(path) << "#!/bin/sh\necho \"${0##*/} $*\" >> '" << log().string() << "'\n"
                            << "for last; do :; done\n"
                            << "if [ -f \"$last\" ]; then { printf '%s ' \"${0##*/}\"; "
                               "head -c 12 \"$last\" | od -An -tx1 | tr -d ' \\n'; echo; } >> '"
                            << headsLog().string() << "'; fi\n"
                            << body << "\n";
        fs::permissions(path, mode);
    }
    // name -> the hex of the first bytes of the file it was given.
    std::map<std::string, std::string> heads() const {
        std::map<std::string, std::string> out;
        std::istringstream in(readFile(headsLog()));
        for (std::string name, hex; in >> name >> hex;) out[name] = hex;
        return out;
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(log()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    fs::path dir_;
};

// Waits for the sound thread's end, which beep reports through onDone.
class Done {
public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mu_);
            done_ = true;
            cv_.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 30s, [&] { return done_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Sends descriptor 1 (or another) to a file for as long as it lives.
class CapturedStdout {
public:
    explicit CapturedStdout(const fs::path& file, int descriptor = STDOUT_FILENO)
        : file_(file), descriptor_(descriptor) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_ = fcntl(descriptor_, F_DUPFD_CLOEXEC, 3);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, descriptor_);
        close(fd);
    }
    ~CapturedStdout() { restore(); }
    std::string restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, descriptor_);
            close(saved_);
            saved_ = -1;
        }
        return readFile(file_);
    }

private:
    fs::path file_;
    int descriptor_;
    int saved_ = -1;
};

const std::string kSound = kAlertSoundFile;
// The chime the build made, which the program finds beside itself.
const std::string kChime = TALVIK_BUILT_CHIME;

struct PlayerCase {
    const char* name;
    std::map<std::string, std::string> players;  // name -> script body; absent: not installed
    std::vector<std::string> expectedCalls;
    int expectedBells;
};

class Beep : public ::testing::TestWithParam<PlayerCase> {};

TEST_P(Beep, TriesThePlayersInOrderThenTheBell) {
    const PlayerCase& c = GetParam();
    FakeBin bin;
    for (const auto& [name, body] : c.players) bin.add(name, body);
    Done done;
    std::string out;
    {
        CapturedStdout captured(bin.dir() / "stdout");
        AlertSound sound(BeepOptions{.searchPath = bin.dir().string(), .onDone = done.callback()});
        ASSERT_TRUE(sound.beep());
        ASSERT_TRUE(done.wait());
        out = captured.restore();
    }
    EXPECT_EQ(bin.calls(), c.expectedCalls);
    EXPECT_EQ(out, std::string(static_cast<std::size_t>(c.expectedBells), '\a'));
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const PlayerCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Players, Beep,
    ::testing::Values(
        PlayerCase{"FirstWorks",
                   {{"paplay", "exit 0"}, {"aplay", "exit 0"}, {"canberra-gtk-play", "exit 0"}},
                   {"paplay " + kSound},
                   0},
        PlayerCase{"NoneInstalled", {}, {}, 1},
        PlayerCase{"OnlyTheThirdWorks",
                   {{"paplay", "exit 1"}, {"canberra-gtk-play", "exit 0"}},
                   {"paplay " + kSound, "canberra-gtk-play --id message"},
                   0},
        PlayerCase{"SecondWorks",
                   {{"aplay", "exit 0"}, {"canberra-gtk-play", "exit 0"}},
                   {"aplay " + kChime},
                   0},
        PlayerCase{
            "AllFail",
            {{"paplay", "exit 2"}, {"aplay", "kill -TERM $$"}, {"canberra-gtk-play", "exit 9"}},
            {"paplay " + kSound, "aplay " + kChime, "canberra-gtk-play --id message"},
            1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoundWay, PlayReportsWhatSounded) {
    const std::vector<std::pair<std::map<std::string, std::string>, SoundWay>> cases = {
        {{{"paplay", "exit 0"}}, SoundWay::Paplay},
        {{{"aplay", "exit 0"}}, SoundWay::Aplay},
        {{{"canberra-gtk-play", "exit 0"}}, SoundWay::CanberraGtkPlay},
        {{{"paplay", "exit 1"}}, SoundWay::Bell},
    };
    for (const auto& [players, way] : cases) {
        FakeBin bin;
        for (const auto& [name, body] : players) bin.add(name, body);
        CapturedStdout captured(bin.dir() / "stdout");
        AlertSound sound(BeepOptions{.searchPath = bin.dir().string(), .onDone = {}});
        EXPECT_EQ(sound.play(), way) << players.begin()->first;
    }
}

// Each player gets a file it can decode: paplay the theme's Ogg sound, aplay
// a WAV (given Ogg, aplay plays its bytes as loud noise).
TEST(Beep, EachPlayerGetsAFileItCanDecode) {
    FakeBin bin;
    for (const char* name : {"paplay", "aplay", "canberra-gtk-play"}) bin.add(name, "exit 1");
    CapturedStdout captured(bin.dir() / "stdout");
    AlertSound sound(BeepOptions{.searchPath = bin.dir().string(), .onDone = {}});
    ASSERT_EQ(sound.play(), SoundWay::Bell);
    const std::map<std::string, std::string> heads = bin.heads();
    ASSERT_EQ(heads.size(), 2u);  // canberra-gtk-play names its sound, no file
    EXPECT_EQ(heads.at("paplay").substr(0, 8), "4f676753");  // "OggS"
    const std::string wav = heads.at("aplay");
    EXPECT_EQ(wav.substr(0, 8), "52494646");   // "RIFF"
    EXPECT_EQ(wav.substr(16, 8), "57415645");  // "WAVE"
}

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The chime the build makes: a PCM WAV aplay plays as it is, short enough
// for a hung player and the chime to fit in one tick, audible, never
// clipped, and starting and ending without a click.
TEST(Chime, IsAShortCleanPcmWav) {
    ASSERT_EQ(installedChime(), kChime);  // found from the program's own place
    const std::string bytes = readFile(kChime);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(little(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(little(bytes, 20, 2), 1u);   // PCM
    EXPECT_EQ(little(bytes, 22, 2), 1u);   // mono
    EXPECT_EQ(little(bytes, 34, 2), 16u);  // bits
    const std::uint32_t rate = little(bytes, 24, 4);
    EXPECT_EQ(little(bytes, 28, 4), rate * 2);
    ASSERT_EQ(bytes.substr(36, 4), "data");
    const std::uint32_t dataBytes = little(bytes, 40, 4);
    ASSERT_EQ(dataBytes, bytes.size() - 44);

    std::vector<int> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(little(bytes, at, 2)));
    }
    const auto length = std::chrono::milliseconds(1000 * samples.size() / rate);
    EXPECT_LE(length, kChimeLength);
    EXPECT_GE(length, kChimeLength / 2);
    int peak = 0;
    for (int v : samples) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 32767 / 4);
    EXPECT_LT(peak, 32767 * 3 / 4);
    EXPECT_LT(std::abs(samples.front()), 300);
    EXPECT_LT(std::abs(samples.back()), 300);
}

// No player works: the bell byte and the display's bell every time, and one
// word to the user, on standard error and in a notification of its own.
TEST(AlertSound, WithNoWorkingPlayerRingsTheDisplayBellAndTellsOnce) {
    FakeBin bin;
    bin.add("paplay", "exit 1");
    std::mutex mu;
    int bells = 0;
    std::vector<std::pair<std::string, std::string>> notes;
    std::string out, err;
    {
        CapturedStdout capturedOut(bin.dir() / "stdout");
        CapturedStdout capturedErr(bin.dir() / "stderr", STDERR_FILENO);
        AlertSound sound(BeepOptions{.searchPath = bin.dir().string(), .onDone = {}});
        sound.setSilenceHooks(SilenceHooks{
            .ringDisplayBell =
                [&] {
                    std::lock_guard lock(mu);
                    ++bells;
                },
            .notify =
                [&](const std::string& title, const std::string& body) {
                    std::lock_guard lock(mu);
                    notes.emplace_back(title, body);
                },
        });
        for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(sound.play(), SoundWay::Bell);
        err = capturedErr.restore();
        out = capturedOut.restore();
    }
    EXPECT_EQ(out, "\a\a\a");
    EXPECT_EQ(bells, 3);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, kNoSoundTitle);
    EXPECT_EQ(notes[0].second, kNoSoundText);
    EXPECT_EQ(err, std::string("talvik: ") + kNoSoundText + "\n");

    // A player that works says nothing and rings no bell.
    FakeBin working;
    working.add("paplay", "exit 0");
    CapturedStdout capturedErr(working.dir() / "stderr", STDERR_FILENO);
    AlertSound sound(BeepOptions{.searchPath = working.dir().string(), .onDone = {}});
    sound.setSilenceHooks(SilenceHooks{.ringDisplayBell = [&] { ++bells; }, .notify = {}});
    EXPECT_EQ(sound.play(), SoundWay::Paplay);
    EXPECT_EQ(capturedErr.restore(), "");
    EXPECT_EQ(bells, 3);
}

// Whether a process is gone: no such process, or a zombie nobody reaped.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) return true;
    const std::size_t close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// Waits (real time, generously) for a condition another process brings about.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<pid_t> pidsIn(const fs::path& file) {
    std::vector<pid_t> pids;
    std::istringstream in(readFile(file));
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

// A player that hangs: it writes its own pid and that of a child it started
// into pidFile, then waits (giving up by itself after a minute).
std::string hangingPlayer(const fs::path& pidFile) {
    return "sleep 60 & echo $$ $! >> '" + pidFile.string() + "'; wait";
}

struct HangCase {
    const char* name;
    std::vector<std::string> hanging;  // these players hang
    std::vector<std::string> working;  // these exit 0
    std::vector<std::string> expectedCalls;
    int expectedBells;
};

class HangingPlayer : public ::testing::TestWithParam<HangCase> {};

// One player alive at a time: the hung one is killed and reaped before the
// next starts.
TEST_P(HangingPlayer, IsKilledWithItsChildrenAndTheNextWayIsTried) {
    const HangCase& c = GetParam();
    FakeBin bin;
    const fs::path pids = bin.dir() / "pids";
    for (const std::string& name : c.hanging) bin.add(name, hangingPlayer(pids));
    // A player that starts while an earlier one is still alive says so.
    for (const std::string& name : c.working) {
        bin.add(name, "for pid in $(awk '{print $1}' '" + pids.string() +
                          "' 2>/dev/null); do [ -d /proc/$pid ] && echo \"overlap $pid\" >> '" +
                          bin.log().string() + "'; done; exit 0");
    }
    Done done;
    std::string out;
    {
        CapturedStdout captured(bin.dir() / "stdout");
        AlertSound sound(BeepOptions{.searchPath = bin.dir().string(),
                                     .playerDeadline = 1000ms,
                                     .onDone = done.callback()});
        ASSERT_TRUE(sound.beep());
        ASSERT_TRUE(done.wait());
        out = captured.restore();
    }
    EXPECT_EQ(bin.calls(), c.expectedCalls);
    EXPECT_EQ(out, std::string(static_cast<std::size_t>(c.expectedBells), '\a'));
    const std::vector<pid_t> started = pidsIn(pids);
    EXPECT_EQ(started.size(), 2 * c.hanging.size());
    for (pid_t pid : started) EXPECT_TRUE(eventually([&] { return processGone(pid); })) << pid;
}

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Players, HangingPlayer,
    ::testing::Values(HangCase{"FirstHangsSecondWorks",
                               {"paplay"},
                               {"aplay"},
                               {"paplay " + kSound, "aplay " + kChime},
                               0},
                      HangCase{"AllHang",
                               {"paplay", "aplay", "canberra-gtk-play"},
                               {},
                               {"paplay " + kSound, "aplay " + kChime,
                                "canberra-gtk-play --id message"},
                               1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlertSound, ABeepWhileOneIsInFlightIsSkipped) {
    FakeBin bin;
    const fs::path release = bin.dir() / "release";
    // Waits for the test's word, giving up by itself after 30 s.
    bin.add("paplay", "i=0; while [ ! -e '" + release.string() +
                          "' ] && [ $i -lt 600 ]; do "
                          "sleep 0.05; i=$((i+1)); done; echo finished >> '" +
                          bin.log().string() + "'; exit 0");
    std::mutex endsMu;
    std::condition_variable endsCv;
    int ends = 0;
    const auto waitEnds = [&](int count) {
        std::unique_lock lock(endsMu);
        return endsCv.wait_for(lock, 30s, [&] { return ends == count; });
    };
    AlertSound sound(BeepOptions{.searchPath = bin.dir().string(),
                                 .playerDeadline = 60s,
                                 .onDone = [&] {
                                     std::lock_guard lock(endsMu);
                                     ++ends;
                                     endsCv.notify_all();
                                 }});
    ASSERT_TRUE(sound.beep());
    // beep came back although the player cannot have finished yet.
    EXPECT_TRUE(sound.inFlight());
    for (int tick = 0; tick < 5; ++tick) EXPECT_FALSE(sound.beep());
    std::vector<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        if (std::string name; std::getline(comm, name)) names.push_back(name);
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "talvik-sound"), 1);
    std::ofstream(release) << "go";
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(bin.calls(), (std::vector<std::string>{"paplay " + kSound, "finished"}));
    EXPECT_FALSE(sound.inFlight());

    // Once it has ended the next beep plays.
    ASSERT_TRUE(sound.beep());
    ASSERT_TRUE(waitEnds(2));
    EXPECT_EQ(bin.calls().size(), 4u);
}

TEST(AlertSound, StopKillsThePlayerInFlightAndStartsNoMore) {
    FakeBin bin;
    const fs::path pids = bin.dir() / "pids";
    bin.add("paplay", hangingPlayer(pids));
    bin.add("aplay", "exit 0");
    Done done;
    std::string out;
    {
        CapturedStdout captured(bin.dir() / "stdout");
        AlertSound sound(BeepOptions{.searchPath = bin.dir().string(),
                                     .playerDeadline = 60s,
                                     .onDone = done.callback()});
        ASSERT_TRUE(sound.beep());
        ASSERT_TRUE(eventually([&] { return pidsIn(pids).size() == 2; }));
        sound.stop();
        ASSERT_TRUE(done.wait());
        EXPECT_FALSE(sound.beep());
        out = captured.restore();
    }
    EXPECT_EQ(bin.calls(), std::vector<std::string>{"paplay " + kSound});  // no fallback
    EXPECT_EQ(out, "");                                                    // and no bell
    for (pid_t pid : pidsIn(pids)) EXPECT_TRUE(eventually([&] { return processGone(pid); })) << pid;
}

// The process ends abruptly (no orderly stop): its player goes with it.
TEST(AlertSound, NoPlayerOutlivesTheProcess) {
    FakeBin bin;
    const fs::path pids = bin.dir() / "pids";
    bin.add("paplay", hangingPlayer(pids));
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        AlertSound sound(
            BeepOptions{.searchPath = bin.dir().string(), .playerDeadline = 60s, .onDone = {}});
        sound.beep();
        for (;;) pause();
    }
    const bool started = eventually([&] { return pidsIn(pids).size() == 2; });
    kill(program, SIGKILL);
    int status = 0;
    waitpid(program, &status, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(eventually([&] { return processGone(pidsIn(pids)[0]); }));
}

struct RunCase {
    const char* name;
    std::vector<std::string> argv;
    int expected;
};

class RunCommand : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunCommand, ReportsTheExitStatusAndReapsTheChild) {
    const RunCase& c = GetParam();
    EXPECT_EQ(runCommand(c.argv), c.expected);
    // No child is left behind, not even a zombie.
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Commands, RunCommand,
    ::testing::Values(RunCase{"Success", {"true"}, 0}, RunCase{"Failure", {"false"}, 1},
                      RunCase{"ExitCode", {"sh", "-c", "exit 7"}, 7},
                      RunCase{"KilledBySignal", {"sh", "-c", "kill -KILL $$"}, -1},
                      RunCase{"NotOnPath", {"talvik-no-such-command"}, -1},
                      RunCase{"Empty", {}, -1},
                      RunCase{"NoShellReadsTheArgument", {"sh", "-c", "exit 3", "; exit 4"}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindOnPath, TakesTheFirstExecutableFileInPathOrder) {
    FakeBin first, second;
    first.add("player", "exit 0",
              fs::perms::owner_read | fs::perms::owner_write);  // not executable
    fs::create_directory(second.dir() / "other");               // a directory
    second.add("player", "exit 0");
    first.add("other", "exit 0");
    const std::string path = first.dir().string() + ":" + second.dir().string();
    EXPECT_EQ(findOnPath("player", path), (second.dir() / "player").string());
    EXPECT_EQ(findOnPath("other", second.dir().string() + ":" + first.dir().string()),
              (first.dir() / "other").string());
    EXPECT_EQ(findOnPath("missing", path), std::nullopt);
    EXPECT_EQ(findOnPath("../" + second.dir().filename().string() + "/player", path),
              std::nullopt);  // names with a slash are not looked up
    EXPECT_EQ(runCommand({"true"}, first.dir().string()), -1);  // only that PATH counts
}

// What a player inherits: /dev/null on 0, 1 and 2, no other descriptor of
// ours (not even one a library opened without close-on-exec), no blocked
// signal and none of our ignored ones.
class ChildEnvironment : public ::testing::TestWithParam<bool> {};  // through Child?

TEST_P(ChildEnvironment, PlayersInheritNothingOfOurs) {
    FakeBin bin;
    const fs::path listing = bin.dir() / "listing";
    // Python reads its descriptors without opening any itself.
    const fs::path player = bin.dir() / "paplay";
    std::ofstream(player)
        << "#!/usr/bin/python3\n"
           "import os\n"
           "lines = []\n"
           "for fd in range(4096):\n"
           "    try:\n"
           "        lines.append('%d -> %s' % (fd, os.readlink('/proc/self/fd/%d' % fd)))\n"
           "    except OSError:\n"
           "        pass\n"
           "for line in open('/proc/self/status'):\n"
           "    if line.startswith(('SigBlk:', 'SigIgn:')):\n"
           "        lines.append(line.strip())\n"
           "open('"
        << listing.string() << "', 'w').write('\\n'.join(lines) + '\\n')\n";
    fs::permissions(player, fs::perms::owner_all);

    int leaky[2];
    ASSERT_EQ(pipe(leaky), 0);  // deliberately without O_CLOEXEC
    int tidy[2];
    ASSERT_EQ(pipe2(tidy, O_CLOEXEC), 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    sigaction(SIGUSR1, &ignore, &before);
    sigset_t usr2, oldMask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &oldMask);

    int status = -1;
    if (GetParam()) {
        Child child = Child::start(player.string(), {"paplay", kSound});
        ASSERT_TRUE(child);
        status = child.reap();
    } else {
        status = runCommand({"paplay", kSound}, bin.dir().string());
    }

    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR1, &before, nullptr);
    for (int fd : {leaky[0], leaky[1], tidy[0], tidy[1]}) close(fd);
    ASSERT_EQ(status, 0);

    std::istringstream in(readFile(listing));
    std::vector<int> descriptors;
    bool sawBlk = false, sawIgn = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            sawBlk = true;
            EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16), 0u) << line;
        } else if (line.rfind("SigIgn:", 0) == 0) {
            sawIgn = true;
            EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGUSR1 - 1)), 0u)
                << line;
        } else if (const auto arrow = line.find(" -> "); arrow != std::string::npos) {
            descriptors.push_back(std::stoi(line.substr(0, arrow)));
            EXPECT_EQ(line.substr(arrow + 4), "/dev/null") << line;
        }
    }
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(sawBlk);
    EXPECT_TRUE(sawIgn);
}

INSTANTIATE_TEST_SUITE_P(Starters, ChildEnvironment, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Child" : "RunCommand"; });

}  // namespace
}  // namespace talvik::alert
