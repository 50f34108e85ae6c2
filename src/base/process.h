// Running an external command: found on PATH, started without a shell, with
// no input and its output discarded; waits for it and reaps it.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::base {

// Starts the command as a Child and waits for it: its exit status, or -1
// when it could not be found or started or did not exit normally. argv[0]
// is looked up on the process's PATH.
int runCommand(const std::vector<std::string>& argv);

// The same, looking argv[0] up on searchPath (a PATH value) instead, so
// tests can offer their own fake commands.
int runCommand(const std::vector<std::string>& argv, std::string_view searchPath);

// A command that must not outlive us or hang: started (program is a path)
// in a process group of its own, with the same clean descriptors and signals
// as runCommand, and set to be killed when the thread that started it ends,
// which covers the whole process ending in any way. Destroying a Child that
// was not reaped kills its group and reaps it.
class Child {
public:
    Child() = default;
    static Child start(const std::string& program, const std::vector<std::string>& argv);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    explicit operator bool() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it ended within limit. It is not reaped yet, so its pid (and
    // the group's id) cannot be reused, and killGroup stays safe.
    bool endedWithin(std::chrono::milliseconds limit);
    // SIGKILL to every process of its group.
    void killGroup() const;
    // Waits for the end and reaps: the exit status, or -1 when a signal
    // ended it.
    int reap();

private:
    void end();  // kills and reaps what is left, closes the pidfd
    pid_t pid_ = -1;
    int pidfd_ = -1;  // -1 where the kernel has no pidfd_open
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so the
// first descriptors the program opens (sockets, an eventfd) never take
// their places, and the bell, written to descriptor 1, never lands on a
// socket. Call it first thing in main. False if one could not be opened.
// reopened, when given, tells which of the three were closed.
bool ensureStandardDescriptors(std::array<bool, 3>* reopened = nullptr);

// The first executable regular file called name in the directories of
// searchPath (an empty entry is the current directory), as the shell finds it.
std::optional<std::string> findOnPath(std::string_view name, std::string_view searchPath);

}  // namespace talvik::base
