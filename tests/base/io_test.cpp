// Whole reads and writes: the limit that keeps an endless input from filling
// memory, errors reported with their cause, and writes larger than a pipe.
#include "base/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace talvik::base {
namespace {

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

TEST(ReadAll, ReadsToTheEndOrStopsPastTheLimit) {
    struct Case {
        std::string input;
        std::size_t limit;
        bool tooLong;
    };
    const Case cases[] = {
        {"", 10, false},
        {"hello", 5, false},  // exactly the limit is whole
        {"hello!", 5, true},
        {std::string(100000, 'x'), 200000, false},  // many reads
    };
    for (const Case& c : cases) {
        Pipe pipe;
        std::thread writer([&] {
            EXPECT_TRUE(writeAll(pipe.write.get(), c.input));
            pipe.write.reset();
        });
        const ReadResult read = readAll(pipe.read.get(), c.limit);
        pipe.read.reset();  // a writer still writing then fails instead of waiting
        writer.join();
        EXPECT_EQ(read.tooLong, c.tooLong) << c.input.size();
        EXPECT_EQ(read.error, 0);
        if (!c.tooLong) {
            EXPECT_EQ(read.text, c.input);
        }
    }
}

TEST(ReadAll, StopsAnEndlessInputWithinOneReadOfTheLimit) {
    const UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zero);
    const ReadResult read = readAll(zero.get(), 1026);
    EXPECT_TRUE(read.tooLong);
    EXPECT_LE(read.text.size(), 1026u + 4096u);
}

TEST(ReadAllAndWriteAll, ReportTheCause) {
    Pipe pipe;
    EXPECT_EQ(readAll(pipe.write.get(), 10).error, EBADF);  // the write end cannot be read
    pipe.read.reset();
    const auto before = ::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(writeAll(pipe.write.get(), "x"));  // nobody reads any more
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, before);
}

}  // namespace
}  // namespace talvik::base
