// The one binder of the paging port: which texts it binds, why it refuses, and
// that the wildcard takes IPv4 and IPv6 senders on one socket.
#include "link/listen_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "loopback.h"

namespace talvik::link {
namespace {

using namespace test;

// Gives nullopt on a timeout or a failed read, but an empty string for an empty datagram.
std::optional<std::string> receiveOne(const UniqueFd& fd) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1) {
        return std::nullopt;
    }
    char buffer[RX_BUFFER_SIZE];
    // A readable report from poll does not guarantee that a datagram is still there. MSG_DONTWAIT
    // turns that case into an error instead of a wait without a deadline.
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

TEST(BindListener, RefusesWhatIsNoDottedIpv4Address) {
    // Besides plain nonsense these include near misses: the short form "127.1", a trailing space
    // and the IPv6 wildcard "::". The error must be address, not busy.
    for (const char* text : {"", "999.0.0.1", "::1", "::", "localhost", "127.1", "127.0.0.1 "}) {
        const ListenSocket s = bindListener(text, testPort());
        EXPECT_FALSE(s.socket) << text;
        EXPECT_EQ(s.error, BindError::address) << text;
    }
}

// The first socket stays open to the end of the test, so the later binds meet a held port.
TEST(BindListener, TheWildcardTakesBothFamiliesAndHoldsThePort) {
    const ListenSocket all = bindListener(kAllAddresses, testPort());
    ASSERT_TRUE(all.socket) << "the test port is taken";
    EXPECT_EQ(all.error, BindError::none);
    ASSERT_TRUE(sendToLoopback(false, "V4"));
    EXPECT_EQ(receiveOne(all.socket), "V4");
    ASSERT_TRUE(sendToLoopback(true, "V6"));
    EXPECT_EQ(receiveOne(all.socket), "V6");

    // A single address must collide with the wildcard too, not just a second wildcard.
    for (const std::string_view text : {kAllAddresses, std::string_view("127.0.0.1")}) {
        const ListenSocket again = bindListener(text, testPort());
        EXPECT_FALSE(again.socket) << text;
        EXPECT_EQ(again.error, BindError::busy) << text;
    }
}

TEST(BindListener, OneAddressReceivesAndHoldsThePort) {
    const ListenSocket loop = bindListener("127.0.0.1", testPort());
    ASSERT_TRUE(loop.socket) << "the test port is taken";
    EXPECT_EQ(loop.error, BindError::none);
    ASSERT_TRUE(sendToLoopback(false, "V4"));
    EXPECT_EQ(receiveOne(loop.socket), "V4");
    // loop is still open here, so the same address is refused as busy.
    EXPECT_EQ(bindListener("127.0.0.1", testPort()).error, BindError::busy);
}

}  // namespace
}  // namespace talvik::link
