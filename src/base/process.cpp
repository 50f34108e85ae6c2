// Starting a command, one way for every caller: fork and exec, no shell,
// stdin/stdout/stderr on /dev/null, default signal dispositions and an empty
// signal mask, none of our descriptors, and always reaped.
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace talvik::base {

namespace {

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomePlayer(const char* program, char* const* argv, pid_t parent) {
    // Killed when the starting thread ends (so when the process does);
    // if that already happened, go at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);  // a group of its own, so a kill reaches its children too
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull < 0) ::_exit(127);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(devnull, fd) < 0) ::_exit(127);
    }
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    ::execve(program, argv, environ);
    ::_exit(127);
}

}  // namespace

Child Child::start(const std::string& program, const std::vector<std::string>& argv) {
    if (argv.empty()) return Child();
    // Everything the child needs is built before the split: after it, the
    // child may only make async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return Child();
    if (pid == 0) becomePlayer(program.c_str(), args.data(), parent);
    ::setpgid(pid, pid);  // also here, so a kill right after start reaches it
    Child child;
    child.pid_ = pid;
    child.pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child.pidfd_ >= 0) ::fcntl(child.pidfd_, F_SETFD, FD_CLOEXEC);
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        end();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
    }
    return *this;
}

Child::~Child() { end(); }

void Child::end() {
    if (pid_ > 0) {
        killGroup();
        reap();
    }
    if (pidfd_ >= 0) ::close(std::exchange(pidfd_, -1));
}

bool Child::endedWithin(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n > 0) return true;
            if (n == 0) return false;
            if (errno != EINTR) return false;
            continue;
        }
        // No pidfd: look without reaping, a few times a second.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_) {
            return true;
        }
        if (left.count() <= 0) return false;
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
    }
}

void Child::killGroup() const {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

int Child::reap() {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ensureStandardDescriptors(std::array<bool, 3>* reopened) {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (reopened) (*reopened)[static_cast<std::size_t>(fd)] = true;
        // The lowest free descriptor is fd itself: 0..fd-1 are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            ::close(opened);
            return false;
        }
    }
    return true;
}

std::optional<std::string> findOnPath(std::string_view name, std::string_view searchPath) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (;;) {
        const std::size_t colon = searchPath.find(':');
        std::string_view dir = searchPath.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        searchPath.remove_prefix(colon + 1);
    }
}

int runCommand(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    if (argv[0].find('/') != std::string::npos) return Child::start(argv[0], argv).reap();
    const char* path = std::getenv("PATH");
    return runCommand(argv, path ? path : "/usr/bin:/bin");
}

int runCommand(const std::vector<std::string>& argv, std::string_view searchPath) {
    if (argv.empty()) return -1;
    const std::optional<std::string> program = findOnPath(argv[0], searchPath);
    if (!program) return -1;
    return Child::start(*program, argv).reap();
}

}  // namespace talvik::base
