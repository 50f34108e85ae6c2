// The receiver with real UDP on loopback: what it hands on and from whom,
// its status texts, and that tunings come and go without leaving
// descriptors or threads behind.
#include "link/receiver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "addressing/ip_address.h"
#include "loopback.h"

namespace talvik::link {
namespace {

using namespace test;
using addressing::IpAddress;

const std::string kAll = "0.0.0.0 (ALL CHANNELS)";
const std::string kLoop = "127.0.0.1 (LOOP)";

// Plays the pager state's part: the squelch settings under a lock, plus
// logs of everything posted, and owns the receiver under test.
class Receiving : public ::testing::Test {
protected:
    void TearDown() override { close(); }

    ReceiverBindings bindings() {
        ReceiverBindings b;
        b.port = testPort();
        b.readSquelch = [this] {
            std::lock_guard lock(mu_);
            return squelch_;
        };
        b.report = [this](TuneOutcome outcome, int) { statuses.add(statusText(outcome)); };
        b.showTuned = [this](std::string capcode) { tuned.add(std::move(capcode)); };
        b.outboundIp = [this] {
            std::lock_guard lock(mu_);
            return outbound_;
        };
        b.receive = receive;
        return b;
    }

    // The receiver, made on first use so a test can set `receive` first.
    Receiver& receiver() {
        if (!receiver_) {
            receiver_ = std::make_unique<Receiver>(bindings());
            receiver_->setIncomingHandler([this](std::string_view message, const std::string& sender) {
                pages.add(Page{std::string(message), sender});
            });
        }
        return *receiver_;
    }
    void tune(const std::string& entry) { receiver().tuneFrequency(entry); }
    // Tunes and waits until the socket is bound (or the tuning failed).
    void tuneAndWait(const std::string& entry) {
        const std::size_t before = tuned.size();
        const std::size_t statusesBefore = statuses.size();
        tune(entry);
        ASSERT_TRUE(eventually([&] {
            return tuned.size() > before || statuses.size() > statusesBefore;
        })) << "never bound "
            << entry;
        ASSERT_GT(tuned.size(), before)
            << entry << ": " << statuses.items().back() << " (is the test port free?)";
    }
    void close() {
        if (receiver_) receiver_->closeListener();
    }
    void setSquelch(Squelch s) {
        std::lock_guard lock(mu_);
        squelch_ = std::move(s);
    }
    void setOutbound(std::optional<IpAddress> ip) {
        std::lock_guard lock(mu_);
        outbound_ = ip;
    }

    Log<Page> pages;
    Log<std::string> statuses;
    Log<std::string> tuned;
    decltype(ReceiverBindings::receive) receive;  // none: the system's

private:
    std::mutex mu_;
    Squelch squelch_;  // on, no secret: everything is accepted, as at start
    std::optional<IpAddress> outbound_ = IpAddress::v4(10, 0, 0, 1);
    std::unique_ptr<Receiver> receiver_;
};

TEST_F(Receiving, PagesFromIpv4AndIpv6LoopbackWithTheirSenders) {
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kAll));
    ASSERT_TRUE(sendToLoopback(false, "FROM V4"));
    ASSERT_TRUE(pages.waitFor(1));
    ASSERT_TRUE(sendToLoopback(true, "FROM V6"));
    ASSERT_TRUE(pages.waitFor(2));
    EXPECT_EQ(pages.items(), (std::vector<Page>{{"FROM V4", "127.0.0.1"}, {"FROM V6", "::1"}}));
    EXPECT_EQ(statuses.size(), 0u);
}

// The handler is looked up for each page: one set after the tuning (as a
// window may wire its parts in any order) gets every page from then on, and
// a replaced one gets none.
TEST(ReceiverHandler, SetAfterTuningOrReplacedTakesEffectForTheNextPage) {
    Log<std::string> tuned, first, second;
    ReceiverBindings b;
    b.port = testPort();
    b.showTuned = [&](std::string capcode) { tuned.add(std::move(capcode)); };
    b.report = [&](TuneOutcome outcome, int) { tuned.add(statusText(outcome)); };
    Receiver receiver(std::move(b));
    receiver.tuneFrequency(kLoop);
    ASSERT_TRUE(tuned.waitFor(1));
    ASSERT_EQ(tuned.items()[0], "(213) 070-6433");
    EXPECT_TRUE(receiver.listening());

    receiver.setIncomingHandler([&](std::string_view m, const std::string&) { first.add(std::string(m)); });
    ASSERT_TRUE(sendToLoopback(false, "ONE"));
    ASSERT_TRUE(first.waitFor(1));
    receiver.setIncomingHandler([&](std::string_view m, const std::string&) { second.add(std::string(m)); });
    ASSERT_TRUE(sendToLoopback(false, "TWO"));
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(first.items(), std::vector<std::string>{"ONE"});
    EXPECT_EQ(second.items(), std::vector<std::string>{"TWO"});

    receiver.closeListener();
    receiver.closeListener();  // closing twice closes once
    EXPECT_FALSE(receiver.listening());
}

TEST_F(Receiving, ShowsTheOwnCapcodeOfTheFrequency) {
    struct Case {
        std::string entry;
        std::optional<IpAddress> outbound;
        std::string capcode;
    };
    const Case cases[] = {
        {kAll, IpAddress::v4(10, 0, 0, 1), "(016) 777-2161"},         // the outbound address
        {kLoop, IpAddress::v4(10, 0, 0, 1), "(213) 070-6433"},        // the entry's own address
        {"127.0.0.1", IpAddress::v4(10, 0, 0, 1), "(213) 070-6433"},  // no label
        {kAll, std::nullopt, "UNKNOWN"},                              // no IPv4 own address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        setOutbound(c.outbound);
        ASSERT_NO_FATAL_FAILURE(tuneAndWait(c.entry));
        EXPECT_EQ(tuned.items().back(), c.capcode);
    }
    EXPECT_EQ(statuses.size(), 0u);
}

TEST_F(Receiving, AddressThatDoesNotResolveIsBindFail) {
    const std::string entries[] = {"999.0.0.1 (X)", "::1 (V6)", "", "NOT AN ADDRESS"};
    for (const std::string& entry : entries) {
        SCOPED_TRACE(entry);
        const std::size_t before = statuses.size();
        tune(entry);
        ASSERT_TRUE(statuses.waitFor(before + 1));
        EXPECT_EQ(statuses.items().back(), "ERR: BIND FAIL");
    }
    EXPECT_EQ(tuned.size(), 0u);
}

TEST_F(Receiving, PortHeldByAnotherProgramIsPortBusy) {
    const UniqueFd holder = bindListener(kAllAddresses, testPort()).socket;
    ASSERT_TRUE(holder) << "the test port is taken";
    for (const std::string& entry : {kAll, kLoop}) {
        SCOPED_TRACE(entry);
        const std::size_t before = statuses.size();
        tune(entry);
        ASSERT_TRUE(statuses.waitFor(before + 1));
        EXPECT_EQ(statuses.items().back(), "ERR: PORT BUSY");
    }
    EXPECT_EQ(tuned.size(), 0u);
}

// A program being started (a sound player) holds a copy of every descriptor
// until it runs its own program, so the socket the last tuning closed stays
// bound in that copy for a moment. The next tuning waits it out instead of
// reporting the port busy (and leaving the station deaf).
TEST_F(Receiving, SocketLingeringInAStartingChildIsWaitedOut) {
    for (const std::string& entry : {kLoop, kAll}) {
        SCOPED_TRACE(entry);
        ASSERT_NO_FATAL_FAILURE(tuneAndWait(entry));
        // The child keeps its copies as long as a slow start would.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::usleep(300'000);
            ::_exit(0);
        }
        ASSERT_NO_FATAL_FAILURE(tuneAndWait(entry));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    for (const std::string& s : statuses.items()) EXPECT_NE(s, "ERR: PORT BUSY");
}

TEST_F(Receiving, LongDatagramArrivesAsItsFirst1024Bytes) {
    setSquelch({false, ""});
    std::string datagram;
    for (int i = 0; i < 1500; ++i) datagram += static_cast<char>(i % 251);  // NULs, no "::"
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kLoop));
    ASSERT_TRUE(sendToLoopback(false, datagram));
    ASSERT_TRUE(pages.waitFor(1));
    EXPECT_EQ(pages.items()[0].message, datagram.substr(0, RX_BUFFER_SIZE));
}

TEST_F(Receiving, EmptyDatagramIsAPageAndListeningGoesOn) {
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kAll));
    ASSERT_TRUE(sendToLoopback(false, ""));
    ASSERT_TRUE(sendToLoopback(false, "AFTER"));
    ASSERT_TRUE(pages.waitFor(2));
    EXPECT_EQ(pages.items(), (std::vector<Page>{{"", "127.0.0.1"}, {"AFTER", "127.0.0.1"}}));
}

TEST_F(Receiving, SquelchChangesApplyFromTheNextDatagram) {
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kLoop));
    setSquelch({true, "K"});
    ASSERT_TRUE(sendToLoopback(false, "K::ONE"));
    ASSERT_TRUE(pages.waitFor(1));
    setSquelch({true, "Z"});
    ASSERT_TRUE(sendToLoopback(false, "K::DROPPED"));
    ASSERT_TRUE(sendToLoopback(false, "Z::TWO"));
    ASSERT_TRUE(pages.waitFor(2));
    setSquelch({false, "Z"});
    ASSERT_TRUE(sendToLoopback(false, "X::THREE"));
    ASSERT_TRUE(pages.waitFor(3));
    // Loopback keeps the order, so the dropped one would sit between ONE and TWO.
    std::vector<std::string> messages;
    for (const Page& p : pages.items()) messages.push_back(p.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"ONE", "TWO", "THREE"}));
}

TEST_F(Receiving, EveryDescriptorIsCloseOnExec) {
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        before.insert(e.path().filename());
    }
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kAll));
    int added = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = e.path().filename();
        if (before.contains(name)) continue;
        const int flags = ::fcntl(std::stoi(name), F_GETFD);
        if (flags < 0) continue;  // the directory listing's own descriptor, gone now
        ++added;
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << name;
    }
    EXPECT_EQ(added, 2);  // the socket and the wake-up
}

// Errors from the receive itself: passing ones (a shortage, an ICMP error
// an earlier datagram left behind) are tried again and listening goes on;
// any other ends the thread and says so, and is not tried again.
struct ReceiveErrorCase {
    const char* name;
    std::vector<int> errors;  // the first receives fail with these, in order
    bool keepsListening;
};

class ReceiveErrors : public Receiving, public ::testing::WithParamInterface<ReceiveErrorCase> {};

TEST_P(ReceiveErrors, PassingOnesAreRetriedOthersShowBindFail) {
    const ReceiveErrorCase& c = GetParam();
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    receive = [calls, errors = c.errors](int fd, mmsghdr* messages, unsigned count, int flags) {
        const std::size_t call = (*calls)++;
        if (call < errors.size()) {
            errno = errors[call];
            return -1;
        }
        return ::recvmmsg(fd, messages, count, flags, nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kLoop));
    ASSERT_TRUE(sendToLoopback(false, "AFTER ERRORS"));
    if (c.keepsListening) {
        ASSERT_TRUE(pages.waitFor(1));
        EXPECT_EQ(pages.items(), (std::vector<Page>{{"AFTER ERRORS", "127.0.0.1"}}));
        EXPECT_EQ(statuses.size(), 0u);
        EXPECT_EQ(calls->load(), c.errors.size() + 1);
    } else {
        ASSERT_TRUE(statuses.waitFor(1));
        EXPECT_EQ(statuses.items(), std::vector<std::string>{"ERR: BIND FAIL"});
        close();  // joins the thread: from here on the counts are final
        EXPECT_EQ(calls->load(), c.errors.size());
        EXPECT_EQ(pages.size(), 0u);
    }
}

// A failing case is reported by its name, not as the struct's bytes.
void PrintTo(const ReceiveErrorCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Errors, ReceiveErrors,
    ::testing::Values(ReceiveErrorCase{"NoBufferSpace", {ENOBUFS}, true},
                      ReceiveErrorCase{"OutOfMemoryAgainAndAgain", {ENOMEM, ENOMEM, ENOMEM, ENOMEM},
                                       true},
                      ReceiveErrorCase{"RefusedByIcmp", {ECONNREFUSED}, true},
                      ReceiveErrorCase{"UnreachableThenShortage",
                                       {EHOSTUNREACH, ENETUNREACH, ENOBUFS}, true},
                      ReceiveErrorCase{"BadDescriptor", {EBADF}, false},
                      ReceiveErrorCase{"NotASocket", {ENOTSOCK}, false},
                      ReceiveErrorCase{"ShortageThenInvalid", {ENOBUFS, EINVAL}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A tuning closed while its thread waits to try again ends it silently.
TEST_F(Receiving, ClosingDuringRetriesEndsTheThreadSilently) {
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    receive = [calls](int, mmsghdr*, unsigned, int) {
        ++*calls;
        errno = ENOBUFS;
        return -1;
    };
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kLoop));
    ASSERT_TRUE(sendToLoopback(false, "NEVER"));
    ASSERT_TRUE(eventually([&] { return calls->load() >= 3; }));
    close();
    EXPECT_EQ(statuses.size(), 0u);
    EXPECT_EQ(pages.size(), 0u);
}

// Re-selecting closes the old tuning before the new one binds: a thousand in
// a row leave nothing behind, none is refused as busy by its predecessor,
// and the last one receives.
TEST_F(Receiving, ThousandRetuningsLeaveNothingBehindAndTheLastReceives) {
    const std::size_t fdsBefore = openDescriptors();
    const std::size_t threadsBefore = runningThreads();
    for (int i = 0; i < 999; ++i) tune(i % 2 ? kAll : kLoop);

    // Every earlier tuning is joined by now; only the last one can show
    // the capcode of this new outbound address.
    setOutbound(IpAddress::v4(10, 0, 0, 2));
    tune(kAll);
    ASSERT_TRUE(eventually([&] {
        const auto items = tuned.items();
        return !items.empty() && items.back() == "(016) 777-2162";
    }));

    ASSERT_TRUE(sendToLoopback(true, "LAST"));
    ASSERT_TRUE(pages.waitFor(1));
    EXPECT_EQ(pages.items(), (std::vector<Page>{{"LAST", "::1"}}));
    for (const std::string& s : statuses.items()) EXPECT_NE(s, "ERR: PORT BUSY");

    // One tuning alive: its socket, its wake-up and its thread.
    // (A joined thread can linger in /proc for a moment, so wait for it.)
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= fdsBefore + 2; }));
    EXPECT_TRUE(eventually([&] { return runningThreads() <= threadsBefore + 1; }));
    close();
    // Threads of other tests' senders may end meanwhile; none may be added.
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= fdsBefore; }))
        << openDescriptors() << " descriptors, " << fdsBefore << " before";
    EXPECT_TRUE(eventually([&] { return runningThreads() <= threadsBefore; }))
        << runningThreads() << " threads, " << threadsBefore << " before";
}

// Closing wakes the thread even while a flood keeps its socket readable, and
// returns only once the thread has ended.
TEST_F(Receiving, ClosingEndsTheThreadPromptlyEvenUnderAFlood) {
    const std::size_t threadsBefore = runningThreads();
    ASSERT_NO_FATAL_FAILURE(tuneAndWait(kLoop));

    std::atomic<bool> stopFlood = false;
    std::thread flood([&] {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        for (int i = 0; i < 2'000'000 && !stopFlood && std::chrono::steady_clock::now() < end;
             ++i) {
            sendToLoopback(false, "FLOOD");
        }
    });
    const bool flooded = pages.waitFor(100);

    std::atomic<bool> closed = false;
    std::thread closer([&] {
        close();
        closed = true;
    });
    const bool closedInTime = eventually([&] { return closed.load(); });
    stopFlood = true;
    flood.join();
    if (closedInTime) {
        closer.join();
    } else {
        closer.detach();  // it would hang the suite; the failure below says why
    }
    EXPECT_TRUE(flooded);
    ASSERT_TRUE(closedInTime) << "closing the listener did not return";
    EXPECT_TRUE(eventually([&] { return runningThreads() <= threadsBefore; }));
}

}  // namespace
}  // namespace talvik::link
