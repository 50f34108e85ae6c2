// talvik listen when it cannot listen: the status text first, then a line
// naming the argument and the cause, and status 1 at once.
#include "cli/listen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "cli_fixture.h"
#include "link/listen_socket.h"

namespace talvik::cli {
namespace {

TEST(Listen, FailuresNameTheArgumentAndTheCause) {
    // Held on every address, as another station would hold it.
    const link::ListenSocket holder =
        link::bindListener(link::kAllAddresses, link::test::testPort());
    ASSERT_TRUE(holder.socket) << "the test port is taken";
    const std::string port = std::to_string(link::test::testPort());
    struct Case {
        const char* frequency;
        std::string err;
    };
    const Case cases[] = {
        {"0.0.0.0",
         "ERR: PORT BUSY\ntalvik: cannot bind 0.0.0.0:" + port + ": Address already in use\n"},
        // TEST-NET-1: an address, but none of this machine's.
        {"192.0.2.1",
         "ERR: BIND FAIL\ntalvik: --frequency '192.0.2.1' is not an address of this machine\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        test::Captured io;
        EXPECT_EQ(test::runWith({"listen", "--frequency", c.frequency}, {}, io), 1);
        EXPECT_EQ(io.err(), c.err);
        EXPECT_EQ(io.out(), "");
    }
}

TEST(Listen, ErrorTextForAFailedSocket) {
    EXPECT_EQ(tuneErrorText(link::TuneOutcome::listenFailed, "127.0.0.1", 7777, EBADF),
              "talvik: receiving on 127.0.0.1:7777 failed: Bad file descriptor");
    // The address as typed is shown safely, never obeyed.
    EXPECT_EQ(tuneErrorText(link::TuneOutcome::addressUnresolved, "\x1B[2J", 7777, 0),
              "talvik: --frequency '\u241B[2J' is not an IPv4 address");
}

// Started with standard output closed, listen would print every page into
// /dev/null: it says so and ends instead of running deaf.
TEST(Listen, RefusesToRunWithStandardOutputClosed) {
    Environment env;
    env.port = link::test::testPort();
    env.outputWasClosed = true;
    test::Captured io;
    EXPECT_EQ(runListen(ListenCommand{}, env, io.streams()), 1);
    EXPECT_EQ(io.err(), "talvik: standard output is closed: received pages would go nowhere\n");
}

}  // namespace
}  // namespace talvik::cli
