// Descriptors 0-2 at start: whichever were closed end up on /dev/null (0 for
// reading, 1 and 2 for writing), the open ones are left alone, and the next
// descriptor opened (a socket, say) is never one of them. Each case runs in a
// child process, whose descriptors it may close freely.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/process.h"

namespace talvik::base {
namespace {

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
};

class StandardDescriptors : public ::testing::TestWithParam<ClosedCase> {};

ssize_t linkOf(int fd, char* out, std::size_t size) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return readlink(path, out, size - 1);
}

// In the forked child: plain system calls only, failures as exit codes.
[[noreturn]] void checkInChild(const std::vector<int>& closed) {
    char before[3][256] = {};
    for (int fd = 0; fd < 3; ++fd) {
        if (linkOf(fd, before[fd], sizeof before[fd]) < 0) _exit(10 + fd);  // the test's own standard descriptors must be open
    }
    for (int fd : closed) close(fd);
    if (!ensureStandardDescriptors()) _exit(20);
    for (int fd = 0; fd < 3; ++fd) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0) _exit(30 + fd);
        char now[256] = {};
        if (linkOf(fd, now, sizeof now) < 0) {
            _exit(40 + fd);
        }
        bool wasClosed = false;
        for (int c : closed) wasClosed = wasClosed || c == fd;
        if (wasClosed) {
            if (std::strcmp(now, "/dev/null") != 0) _exit(50 + fd);
            if ((flags & O_ACCMODE) != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(60 + fd);
        } else if (std::strcmp(now, before[fd]) != 0) {
            _exit(70 + fd);
        }
    }
    const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 3) _exit(80);
    _exit(0);
}

TEST_P(StandardDescriptors, ClosedOnesGoToDevNullAndNothingElseTakesThem) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) checkInChild(GetParam().closed);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see checkInChild for the failing step";
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardDescriptors,
    ::testing::Values(ClosedCase{"NoneClosed", {}}, ClosedCase{"StdinClosed", {0}},
                      ClosedCase{"StdoutClosed", {1}}, ClosedCase{"StderrClosed", {2}},
                      ClosedCase{"OutputsClosed", {1, 2}}, ClosedCase{"AllClosed", {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvik::base
