// The private bus and the recording notification server used by the
// notifier's tests.
#include "console/notification_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Gives the notifier's tests a session bus of their own and a Python notification server on it,
// both run as child processes. The bus comes up first and puts its address in this process's
// environment, which the server then inherits when it is spawned. After that the two sides talk
// through files in a temporary directory: the server appends JSON lines to a log that is polled
// and parsed here, and a block file's presence holds back its answers. A failed start leaves an
// empty address or a pid of -1.
extern char** environ;

namespace talvik::console::testing_bus {
namespace {

using Clock = std::chrono::steady_clock;

std::string makeTempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvik-notify-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the string must be writable. Callers take an empty
    // result as a reason to start nothing.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    std::vector<char*> args;
    // The pointers borrow argv's strings, which outlive the spawn call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 does not inherit close-on-exec, so the child keeps its output
    // while the original pipe ends close.
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    // The pid is not reliable after a failed spawn, so it is set back to the value stopProcess
    // ignores.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// SIGTERM, then SIGKILL if it has not gone after a while; always reaped.
void stopProcess(pid_t pid) {
    // This guard matters: kill with 0 signals the whole process group, and with -1 every process
    // it may reach.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A session bus with no service directories: nothing on the machine (a real
// notification daemon) can be activated on it behind the test's back.
const char kBusConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

class PrivateBus {
public:
    PrivateBus() {
        dir_ = makeTempDir();
        if (dir_.empty()) return;
        std::string config = kBusConfig;
        // 8 is the length of the placeholder.
        config.replace(config.find("@SOCKET@"), 8, dir_ + "/bus");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(dir_ + "/bus.conf") << config;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // With --nofork the spawned pid stays the daemon's own, so the destructor can stop it.
        pid_ = spawn(
            {"dbus-daemon", "--config-file=" + dir_ + "/bus.conf", "--nofork", "--print-address=1"},
            fds[1]);
        // While this process held the write end, a daemon that died would never show as end of
        // file, and readLine would wait out its full deadline.
        close(fds[1]);
        address_ = readLine(fds[0]);
        close(fds[0]);
        if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        stopProcess(pid_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    const std::string& address() const { return address_; }

private:
    // Polls in 100 ms slices so the deadline is noticed even when nothing arrives. End of file
    // before a newline drops the partial text and returns an empty string.
    static std::string readLine(int fd) {
        std::string line;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

std::string serverScript() {
    if (const char* source = std::getenv("TALVIK_SOURCE_DIR")) {
        return std::string(source) + "/tests/console/notification_server.py";
    }
    return (std::filesystem::path(__FILE__).parent_path() / "notification_server.py").string();
}

}  // namespace

const std::string& privateBusAddress() {
    // Constructed on the first call and destroyed at process exit, which stops the daemon and
    // removes its directory.
    static PrivateBus bus;
    return bus.address();
}

NotificationServer::NotificationServer(bool blockable) {
    dir_ = makeTempDir();
    log_ = dir_ + "/calls.jsonl";
    blockFile_ = dir_ + "/block";
    std::vector<std::string> argv{"/usr/bin/python3", serverScript(), log_};
    if (blockable) argv.push_back(blockFile_);
    // Asking for the address starts the bus if needed, and this must precede spawn, which passes
    // on the environment as it is then.
    if (!dir_.empty() && !privateBusAddress().empty()) pid_ = spawn(argv, -1);
}

NotificationServer::~NotificationServer() {
    unblock();
    stopProcess(pid_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool NotificationServer::waitReady(std::chrono::seconds deadline) {
    if (pid_ <= 0) return false;
    // Any first record ends the wait, but the result is true only if a Ready record is in the log.
    return waitFor([](const std::vector<Record>& r) { return !r.empty(); }, deadline) &&
           !calls("Ready").empty();
}

void NotificationServer::block() { std::ofstream(blockFile_) << "block\n"; }

void NotificationServer::unblock() {
    // The error_code form does not throw when the file is absent, as it usually is when the
    // destructor calls this.
    std::error_code ignored;
    std::filesystem::remove(blockFile_, ignored);
}

// Rereads the whole log on each call; a log that does not exist yet gives an empty list.
std::vector<Record> NotificationServer::calls(const std::string& name) const {
    std::vector<Record> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
        Record r;
        // A line still being written has no closing brace yet; it is read next time.
        if (!parseFlatJson(line, r)) break;
        if (name.empty() || r["call"] == name) out.push_back(std::move(r));
    }
    return out;
}

bool NotificationServer::waitFor(const std::function<bool(const std::vector<Record>&)>& pred,
                                 std::chrono::seconds deadline) const {
    const auto until = Clock::now() + deadline;
    while (true) {
        // The predicate runs before the clock is checked, so even a zero deadline tests it once.
        const bool ok = pred(calls());
        if (ok || Clock::now() >= until) return ok;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

namespace {

// Encodes one code point as one to four bytes, six bits per continuation byte. For example, 0x20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A cursor over one line, held by reference, so the line must outlive it. Its parsing methods
// return false on a mismatch, possibly after moving the cursor.
struct Reader {
    const std::string& s;
    std::size_t i = 0;

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool eat(char c) {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool hex4(unsigned& v) {
        if (i + 4 > s.size()) return false;
        v = static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16));
        i += 4;
        return true;
    }
    bool string(std::string& out) {
        if (!eat('"')) return false;
        while (i < s.size() && s[i] != '"') {
            if (s[i] != '\\') {
                out += s[i++];
                continue;
            }
            // Steps over the backslash; a line that ends right there is incomplete.
            if (++i >= s.size()) return false;
            const char e = s[i++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned cp = 0;
                    if (!hex4(cp)) return false;
                    // Characters above 0xFFFF arrive as two escapes that must be joined: D83D and
                    // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                        i += 2;
                        unsigned low = 0;
                        if (!hex4(low)) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    out += e;  // \" \\ \/
            }
        }
        // The loop stops at a quote or at the end of the line, and this tells a closed string from
        // a cut one.
        return eat('"');
    }
    // Copies the raw text up to a comma, brace or space, so true stays "true" and no number is
    // converted. A missing value fails.
    bool scalar(std::string& out) {
        space();
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') out += s[i++];
        return !out.empty();
    }
};

}  // namespace

bool parseFlatJson(const std::string& line, Record& out) {
    Reader r{line};
    if (!r.eat('{')) return false;
    if (r.eat('}')) return true;
    do {
        std::string key, value;
        if (!r.string(key) || !r.eat(':')) return false;
        r.space();
        // The first character selects the reader: a quote means a string, anything else a scalar.
        if (r.i < line.size() && line[r.i] == '"' ? !r.string(value) : !r.scalar(value)) {
            return false;
        }
        // Fields go in as they are read, so a failed parse can leave some in out. A repeated key
        // keeps its last value.
        out[key] = value;
    } while (r.eat(','));
    return r.eat('}');
}

}  // namespace talvik::console::testing_bus
