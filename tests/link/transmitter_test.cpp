// The transmitter with real UDP on loopback: the copies on the wire and their
// spacing, the status texts in order, and each way a destination can fail.
#include "link/transmitter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/receiver.h"
#include "loopback.h"

namespace talvik::link {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Arrival {
    std::string bytes;
    Clock::time_point at;
};

// A plain socket on the test port of every address, as another station's would
// be, noting when each datagram arrives. The time is the kernel's receive
// stamp, so a reader delayed on a busy machine cannot shrink a gap.
class Catcher {
public:
    Catcher() : fd_(bindListener(kAllAddresses, testPort()).socket) {
        const int on = 1;
        if (fd_) ::setsockopt(fd_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    bool ok() const { return static_cast<bool>(fd_); }
    std::optional<Arrival> next(Clock::duration deadline = kDeadline) {
        pollfd p{fd_.get(), POLLIN, 0};
        const int ms = static_cast<int>(std::chrono::duration_cast<milliseconds>(deadline).count());
        if (::poll(&p, 1, ms) != 1) return std::nullopt;
        char buffer[70000];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        // Stamps are on the realtime clock; only differences between them
        // are compared, so they are carried over onto the steady clock's type.
        Clock::time_point at = Clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                at = Clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                       std::chrono::nanoseconds(ts.tv_nsec));
            }
        }
        return Arrival{std::string(buffer, static_cast<std::size_t>(n)), at};
    }

private:
    UniqueFd fd_;
};

struct Status {
    std::string text;
    Clock::time_point at;
};

// Status texts and requested pauses, shared with sending threads that may
// outlive a test.
struct Recorded {
    Log<Status> statuses;
    Log<milliseconds> pauses;
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Status& s : statuses.items()) out.push_back(s.text);
        return out;
    }
};

TransmitBindings bindingsFor(const std::shared_ptr<Recorded>& rec, Squelch squelch,
                             bool realPauses) {
    TransmitBindings b;
    b.port = testPort();
    b.readSquelch = [squelch] { return squelch; };
    b.report = [rec](SendOutcome outcome, const std::string& destination, const std::string&) {
        rec->statuses.add(Status{statusText(outcome, destination), Clock::now()});
    };
    if (!realPauses) b.sleep = [rec](milliseconds span) { rec->pauses.add(span); };
    return b;
}

// The real pauses: three copies at least 50 ms apart as a real socket sees
// them, then "SENT -> " and, two seconds later, "STATUS: STANDBY".
TEST(Transmitter, ThreeCopiesApartThenSentThenStandby) {
    Catcher catcher;
    ASSERT_TRUE(catcher.ok()) << "the test port is taken";
    auto rec = std::make_shared<Recorded>();
    const auto pressed = Clock::now();
    EXPECT_EQ(transmitPage(bindingsFor(rec, {}, true), "127.0.0.1", "HELLO"), SendOutcome::transmitting);

    std::vector<Arrival> copies;
    for (int i = 0; i < 3; ++i) {
        auto a = catcher.next();
        ASSERT_TRUE(a) << "copy " << i << " never arrived";
        copies.push_back(*a);
    }
    for (const Arrival& a : copies) EXPECT_EQ(a.bytes, "HELLO");
    // Timer slop on a loaded machine only ever makes the gaps longer.
    EXPECT_GE(copies[1].at - copies[0].at, milliseconds(45));
    EXPECT_GE(copies[2].at - copies[1].at, milliseconds(45));

    ASSERT_TRUE(rec->statuses.waitFor(2));
    EXPECT_EQ(rec->texts(), (std::vector<std::string>{"SENT -> 127.0.0.1", "STATUS: STANDBY"}));
    const auto statuses = rec->statuses.items();
    EXPECT_GE(statuses[0].at - pressed, milliseconds(145));  // after the third pause
    EXPECT_GE(statuses[1].at - statuses[0].at, milliseconds(1950));
    EXPECT_FALSE(catcher.next(milliseconds(0))) << "more than three copies";
}

// What goes on the wire for each squelch setting, and the pauses asked for.
TEST(Transmitter, PayloadOnTheWireFollowsTheSquelch) {
    struct Case {
        Squelch squelch;
        std::string message;
        std::string payload;
    };
    const Case cases[] = {
        {{false, ""}, "", "PING"},
        {{true, ""}, "HELLO", "HELLO"},
        {{true, "K"}, "", "K::PING"},
        {{true, "K"}, "HELLO", "K::HELLO"},
        {{false, "K"}, "HELLO", "HELLO"},
        {{true, "K"}, std::string("A\0B", 3), std::string("K::A\0B", 6)},
    };
    Catcher catcher;
    ASSERT_TRUE(catcher.ok()) << "the test port is taken";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        auto rec = std::make_shared<Recorded>();
        sendPage(bindingsFor(rec, c.squelch, false), c.message, "127.0.0.1");
        for (int i = 0; i < 3; ++i) {
            auto a = catcher.next();
            ASSERT_TRUE(a);
            EXPECT_EQ(a->bytes, c.payload);
        }
        EXPECT_EQ(rec->texts(), (std::vector<std::string>{"SENT -> 127.0.0.1", "STATUS: STANDBY"}));
        EXPECT_EQ(rec->pauses.items(),
                  (std::vector<milliseconds>{milliseconds(50), milliseconds(50), milliseconds(50),
                                             milliseconds(2000)}));
    }
}

// A receiver on the test's port that logs what its tunings report (the own
// capcode or an error text) and every page it accepts.
struct LoggingReceiver {
    std::shared_ptr<Log<Page>> pages = std::make_shared<Log<Page>>();
    std::shared_ptr<Log<std::string>> bound = std::make_shared<Log<std::string>>();
    Receiver receiver{bindingsFor(bound)};

    LoggingReceiver() {
        receiver.setIncomingHandler([pages = pages](std::string_view m, const std::string& s) {
            pages->add(Page{std::string(m), s});
        });
    }

    static ReceiverBindings bindingsFor(const std::shared_ptr<Log<std::string>>& bound) {
        ReceiverBindings rx;
        rx.port = testPort();
        rx.showTuned = [bound](std::string c) { bound->add(std::move(c)); };
        rx.report = [bound](TuneOutcome outcome, int) { bound->add(statusText(outcome)); };
        return rx;
    }
};

// A capcode, an IPv4 text and an IPv6 text all reach a station listening on
// every address, with the sender shown as the receiver sees it.
TEST(Transmitter, ReachesAReceiverTunedToAllAddresses) {
    LoggingReceiver logging;
    const auto& pages = logging.pages;
    const auto& bound = logging.bound;
    Receiver& receiver = logging.receiver;
    receiver.tuneFrequency("0.0.0.0 (ALL CHANNELS)");
    ASSERT_TRUE(bound->waitFor(1));
    ASSERT_NE(bound->items()[0].rfind("ERR", 0), 0u) << bound->items()[0];

    struct Case {
        std::string typed;
        std::string sent;
        std::string sender;
    };
    const Case cases[] = {
        {"(213) 070-6433", "SENT -> 127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "SENT -> 127.0.0.1", "127.0.0.1"},
        {"::1", "SENT -> ::1", "::1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto rec = std::make_shared<Recorded>();
        const std::size_t before = pages->size();
        EXPECT_EQ(transmitPage(bindingsFor(rec, {}, false), c.typed, "TO " + c.typed), SendOutcome::transmitting);
        ASSERT_TRUE(rec->statuses.waitFor(2));
        EXPECT_EQ(rec->texts(), (std::vector<std::string>{c.sent, "STATUS: STANDBY"}));
        ASSERT_TRUE(pages->waitFor(before + 3));
        for (std::size_t i = before; i < before + 3; ++i) {
            EXPECT_EQ(pages->items()[i], (Page{"TO " + c.typed, c.sender}));
        }
    }
    receiver.closeListener();
}

TEST(Transmitter, NoDestinationIsInvalidTargetAndStartsNothing) {
    for (const std::string typed : {"", "   ", "LETTERS ONLY", "(ABC) DEF-GHIJ", "٣٤٥"}) {
        SCOPED_TRACE(typed);
        auto rec = std::make_shared<Recorded>();
        const std::size_t threads = runningThreads();
        // With real pauses a started thread would still be there on return.
        EXPECT_EQ(transmitPage(bindingsFor(rec, {}, true), typed, "X"), SendOutcome::invalidTarget);
        EXPECT_EQ(runningThreads(), threads);
        EXPECT_EQ(rec->statuses.size(), 0u);
    }
}

// Destinations that cannot be resolved. All of these fail inside the
// resolver without asking the network.
TEST(Transmitter, UnresolvableDestinationIsNetFail) {
    // Through TRANSMIT: too many digits for an address come back as typed.
    for (const std::string typed : {"(999) 999-99999", "99999999999 X"}) {
        SCOPED_TRACE(typed);
        auto rec = std::make_shared<Recorded>();
        EXPECT_EQ(transmitPage(bindingsFor(rec, {}, false), typed, "X"), SendOutcome::transmitting);
        ASSERT_TRUE(rec->statuses.waitFor(1));
        EXPECT_EQ(rec->texts(), (std::vector<std::string>{"ERR: NET FAIL"}));
    }
    // Straight to the sending thread's body.
    for (const std::string destination : {"", "bad host", "a..b", "fe80::1%nosuchif"}) {
        SCOPED_TRACE(destination);
        auto rec = std::make_shared<Recorded>();
        sendPage(bindingsFor(rec, {}, false), "X", destination);
        EXPECT_EQ(rec->texts(), (std::vector<std::string>{"ERR: NET FAIL"}));
        EXPECT_EQ(rec->pauses.size(), 0u);
    }
}

// A copy that cannot go out is passed over in silence while another one
// left; when not one did (a firewall refusing every send) the page is not
// sent, and the outcome says so with the system's reason.
TEST(Transmitter, SentOnlyWhenACopyLeft) {
    struct Case {
        const char* name;
        std::vector<int> errors;  // per copy: 0 sent, else the errno of its failure
        std::vector<std::string> texts;
        std::string cause;
        std::size_t pauses;
    };
    const std::vector<std::string> sent = {"SENT -> 127.0.0.1", "STATUS: STANDBY"};
    const Case cases[] = {
        {"all left", {0, 0, 0}, sent, "", 4},
        {"first refused", {EPERM, 0, 0}, sent, "", 4},
        {"only the last left", {EPERM, ENOBUFS, 0}, sent, "", 4},
        {"all refused", {EPERM, EPERM, EPERM}, {"ERR: NET FAIL"}, "Operation not permitted", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = std::make_shared<Recorded>();
        std::string cause;
        TransmitBindings b = bindingsFor(rec, {}, false);
        b.report = [rec, &cause](SendOutcome outcome, const std::string& to, const std::string& why) {
            rec->statuses.add(Status{statusText(outcome, to), Clock::now()});
            cause = why;
        };
        auto copy = std::make_shared<std::size_t>(0);
        b.send = [errors = c.errors, copy](int, const void*, std::size_t size, int) -> ssize_t {
            const int error = errors.at((*copy)++);
            if (error == 0) return static_cast<ssize_t>(size);
            errno = error;
            return -1;
        };
        sendPage(b, "X", "127.0.0.1");
        EXPECT_EQ(*copy, 3u);
        EXPECT_EQ(rec->texts(), c.texts);
        EXPECT_EQ(cause, c.cause);
        EXPECT_EQ(rec->pauses.size(), c.pauses);
    }
    // The real send refuses every copy of a page too big for a datagram.
    auto rec = std::make_shared<Recorded>();
    sendPage(bindingsFor(rec, {}, false), std::string(70000, 'x'), "127.0.0.1");
    EXPECT_EQ(rec->texts(), (std::vector<std::string>{"ERR: NET FAIL"}));
}

TEST(Transmitter, SendingSocketAllowsBroadcastAndIsConnectedToTheGivenPort) {
    struct Case {
        std::string destination;
        int family;
    };
    // Connecting a UDP socket sends nothing; a broadcast address (here the
    // loopback net's) can only be connected to with broadcasts allowed.
    {
        UniqueFd plain(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in broadcast{};
        broadcast.sin_family = AF_INET;
        broadcast.sin_port = htons(testPort());
        broadcast.sin_addr.s_addr = htonl(0x7fffffff);
        ASSERT_NE(
            ::connect(plain.get(), reinterpret_cast<const sockaddr*>(&broadcast), sizeof broadcast),
            0)
            << "a plain socket should not connect to a broadcast address";
    }
    for (const Case& c :
         {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}, Case{"127.255.255.255", AF_INET}}) {
        SCOPED_TRACE(c.destination);
        const UniqueFd fd = openSendingSocket(c.destination, testPort());
        ASSERT_TRUE(fd);
        int on = 0;
        socklen_t size = sizeof on;
        ASSERT_EQ(::getsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, &size), 0);
        EXPECT_EQ(on, 1);
        EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
        sockaddr_storage peer{};
        socklen_t peerSize = sizeof peer;
        ASSERT_EQ(::getpeername(fd.get(), reinterpret_cast<sockaddr*>(&peer), &peerSize), 0);
        EXPECT_EQ(peer.ss_family, c.family);
        const auto port = c.family == AF_INET
                              ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                              : reinterpret_cast<const sockaddr_in6&>(peer).sin6_port;
        EXPECT_EQ(ntohs(port), testPort());
    }
}

// The program's port held as a running station holds it (or already held by
// one): a page still goes from the transmitter to a receiver on the port the
// test passes, and nothing of it reaches the holder.
TEST(PortSeam, PagesGoOnTheGivenPortWhileTheProgramsPortIsHeld) {
    const ListenSocket holder = bindListener(kAllAddresses, LISTEN_PORT);
    ASSERT_TRUE(holder.socket || holder.error == BindError::busy) << holder.cause;
    ASSERT_NE(testPort(), 0);
    ASSERT_NE(testPort(), LISTEN_PORT);

    LoggingReceiver logging;
    const auto& pages = logging.pages;
    const auto& bound = logging.bound;
    Receiver& receiver = logging.receiver;
    for (const std::string entry : {"0.0.0.0 (ALL CHANNELS)", "127.0.0.1 (LOOP)"}) {
        SCOPED_TRACE(entry);
        const std::size_t before = bound->size();
        receiver.tuneFrequency(entry);
        ASSERT_TRUE(bound->waitFor(before + 1));
        ASSERT_EQ(bound->items().back().rfind("ERR", 0), std::string::npos) << bound->items().back();

        auto rec = std::make_shared<Recorded>();
        const std::size_t pagesBefore = pages->size();
        sendPage(bindingsFor(rec, {}, false), "SEAM", "127.0.0.1");
        EXPECT_EQ(rec->texts(), (std::vector<std::string>{"SENT -> 127.0.0.1", "STATUS: STANDBY"}));
        ASSERT_TRUE(pages->waitFor(pagesBefore + 3));
        EXPECT_EQ(pages->items().back(), (Page{"SEAM", "127.0.0.1"}));
    }
    if (holder.socket) {
        char byte;
        EXPECT_LT(::recv(holder.socket.get(), &byte, 1, MSG_DONTWAIT), 0) << "a page reached 7777";
    }
}

}  // namespace
}  // namespace talvik::link
