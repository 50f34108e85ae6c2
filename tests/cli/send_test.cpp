// talvik send with real UDP on loopback: the bytes on the wire equal the
// window's for the same destination, message and squelch; the exit codes;
// pages too long for one datagram refused with nothing sent.
#include "cli/send.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "link/loopback.h"
#include "link/listen_socket.h"
#include "link/transmitter.h"

namespace talvik::cli {
namespace {

using namespace std::chrono_literals;
using link::test::kDeadline;

// The test port on every address, as a station's would be.
class Wire {
public:
    // Binding can fail, for example when another process holds the port. The failure shows only in
    // ok(), so each test asserts that before it reads anything.
    Wire() : fd_(link::bindListener(link::kAllAddresses, link::test::testPort()).socket) {}
    bool ok() const { return static_cast<bool>(fd_); }
    // Waits up to kDeadline for one datagram and removes it from the socket. nullopt means a
    // timeout or an error; an empty datagram comes back as an empty string, because recv then
    // returns 0 and not -1.
    std::optional<std::string> next() {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) != 1) {
            return std::nullopt;
        }
        // Larger than the largest UDP datagram, whose length field stops at 65535, so a page is
        // not cut here and an overlong one would show its real size.
        char buffer[70000];
        // poll may report a datagram that the kernel then drops, for instance for a bad checksum;
        // without MSG_DONTWAIT the recv could block past the deadline.
        const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> next(int count) {
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            auto one = next();
            // Stops at the first timeout, so missing copies cost one deadline and not one each.
            // The result is then shorter than `count`, which callers must check before indexing.
            if (!one) break;
            got.push_back(std::move(*one));
        }
        return got;
    }
    // True when nothing came before a marker sent now: what a refused send
    // would have sent is already on the socket by the time it returns.
    bool nothingBefore() {
        const std::string marker = "MARKER";
        // A timeout gives nullopt, which is not equal to the marker, so it counts as false. On
        // success the marker is consumed and the socket is empty for the next case; if another
        // datagram came first, the marker stays queued.
        return link::test::sendToLoopback(false, marker) && next() == marker;
    }

private:
    base::UniqueFd fd_;
};

// The window's path: TRANSMIT with these entries and CFG settings.
std::vector<std::string> windowSends(Wire& wire, const std::string& typed,
                                     const std::string& payload, const link::Squelch& squelch) {
    // Sends the page through transmitPage to the same port that the command uses, so `wire`
    // receives both and their bytes can be compared.
    link::TransmitBindings bindings;
    bindings.port = link::test::testPort();
    bindings.readSquelch = [squelch] { return squelch; };
    // The copies keep their 50 ms; the two seconds of SENT on screen go.
    bindings.sleep = [](std::chrono::milliseconds span) {
        if (span < 1s) std::this_thread::sleep_for(span);
    };
    EXPECT_EQ(link::transmitPage(bindings, typed, payload), link::SendOutcome::transmitting);
    // Also takes the window's copies off the socket, so that the next case does not read them as
    // its own.
    return wire.next(3);
}

// The default mode is one that readSecretFile accepts; a test that wants a refusal passes a wider
// one. The name is fixed, so a second call with the same folder overwrites the first file.
std::string privateFile(const test::TempDir& dir, std::string_view bytes, mode_t mode = 0600) {
    const std::string path = (dir.path() / "secret").string();
    const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd && writeAll(fd.get(), bytes));
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

TEST(Send, SameBytesAsTheWindow) {
    Wire wire;
    ASSERT_TRUE(wire.ok()) << "the test port is taken";
    test::TempDir dir;
    const std::string secretFile = privateFile(dir, "file-secret\n");
    const struct {
        const char* name;
        std::vector<std::string_view> args;  // after "send"
        std::optional<std::string> envSecret;
        std::string typed;    // the TX tab's capcode entry
        std::string payload;  // its payload entry
        // In the "squelch off" row the window still holds a secret, and the bytes must equal those
        // of the command: a secret has no effect while the squelch is off.
        link::Squelch window;
        std::string sentTo;
    } cases[] = {
        {"capcode", {"(213) 070-6433", "HELLO"}, {}, "(213) 070-6433", "HELLO", {}, "127.0.0.1"},
        {"bare digits", {"2130706433", "HELLO"}, {}, "2130706433", "HELLO", {}, "127.0.0.1"},
        {"address", {"127.0.0.1", "two", "words"}, {}, "127.0.0.1", "two words", {}, "127.0.0.1"},
        {"IPv6 literal", {"::1", "over v6"}, {}, "::1", "over v6", {}, "::1"},
        {"broadcast address", {"127.255.255.255", "ALL"}, {}, "127.255.255.255", "ALL", {},
         "127.255.255.255"},
        {"broadcast capcode", {"(214) 748-3647", "ALL"}, {}, "(214) 748-3647", "ALL", {},
         "127.255.255.255"},
        {"empty message", {"127.0.0.1", ""}, {}, "127.0.0.1", "", {}, "127.0.0.1"},
        {"any language", {"127.0.0.1", "Привет, 世界"}, {}, "127.0.0.1", "Привет, 世界", {},
         "127.0.0.1"},
        {"squelch on, secret from the environment", {"127.0.0.1", "HI"}, "env-secret",
         "127.0.0.1", "HI", {true, "env-secret"}, "127.0.0.1"},
        {"squelch on, empty message", {"127.0.0.1", ""}, "env-secret", "127.0.0.1", "",
         {true, "env-secret"}, "127.0.0.1"},
        {"squelch on, secret from a file", {"--secret-file", secretFile, "127.0.0.1", "HI"},
         "env-secret", "127.0.0.1", "HI", {true, "file-secret"}, "127.0.0.1"},
        {"squelch off", {"--no-squelch", "127.0.0.1", "a::b"}, "env-secret", "127.0.0.1", "a::b",
         {false, "env-secret"}, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.secret = c.envSecret;
        std::vector<std::string_view> args{"send"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::Captured io;
        EXPECT_EQ(test::runWith(args, env, io), 0);
        // The destination is reported as an address even when a capcode was typed.
        EXPECT_EQ(io.err(), "SENT -> " + c.sentTo + "\n");
        // Both senders share one socket and nothing in a datagram tells them apart, so the
        // command's copies have to be read before the window sends.
        const std::vector<std::string> fromScript = wire.next(3);
        const std::vector<std::string> fromWindow = windowSends(wire, c.typed, c.payload, c.window);
        // Fatal, because fromScript[0] below must exist.
        ASSERT_EQ(fromScript.size(), 3u);
        EXPECT_EQ(fromScript, fromWindow);
        // Compares with the framing function itself, so that two paths wrong in the same way do
        // not pass.
        EXPECT_EQ(fromScript[0], link::frameOutgoing(c.payload, c.window));
    }
    // A surplus copy has the same bytes as the others, so the comparisons of the last case could
    // pass in spite of it; it would still be queued here, ahead of the marker.
    EXPECT_TRUE(wire.nothingBefore()) << "more than three copies";
}

// With no message argument, or with "-", the page is read from standard input. One trailing
// newline is dropped and no more, so "kept\n\n" goes out as "kept\n". If nothing is left, the page
// is PING.
TEST(Send, MessageFromStandardInput) {
    Wire wire;
    ASSERT_TRUE(wire.ok()) << "the test port is taken";
    const struct {
        std::vector<std::string_view> args;
        std::string input;
        // The last row gives its length, 9, because a std::string built from a plain literal would
        // end at the NUL. It expects the NUL and the lone 0xFF byte to go out unchanged.
        std::string datagram;
    } cases[] = {
        {{"send", "127.0.0.1"}, "from stdin\n", "from stdin"},
        {{"send", "127.0.0.1", "-"}, "dash\n", "dash"},
        {{"send", "127.0.0.1"}, "two lines\nkept\n\n", "two lines\nkept\n"},
        {{"send", "127.0.0.1"}, "no newline", "no newline"},
        {{"send", "127.0.0.1"}, "", "PING"},
        {{"send", "127.0.0.1"}, "\n", "PING"},
        {{"send", "127.0.0.1"}, std::string("nul\0byte\xFF", 9), std::string("nul\0byte\xFF", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        test::Captured io(c.input);
        EXPECT_EQ(test::runWith(c.args, {}, io), 0);
        // The empty Environment provides no secret, so the datagram is the bare text.
        EXPECT_EQ(wire.next(3), std::vector<std::string>(3, c.datagram));
    }
}

// Status 2 is for a command that cannot be carried out as given: a bad target, secret file or
// option. Status 1 is for a page that was tried and could not be sent.
TEST(Send, ExitCodesAndNothingSentOnRefusal) {
    Wire wire;
    ASSERT_TRUE(wire.ok()) << "the test port is taken";
    test::TempDir dir;
    const std::string openFile = privateFile(dir, "file-secret\n", 0644);
    const struct {
        const char* name;
        std::vector<std::string_view> args;
        int status;
        // Only the start is compared, since what follows may vary, such as the reason the system
        // gives for a file that cannot be opened.
        std::string err;  // the start of standard error
    } cases[] = {
        {"no digit", {"send", "LETTERS ONLY", "x"}, 2, "ERR: INVALID TARGET\n"},
        {"empty destination", {"send", "", "x"}, 2, "ERR: INVALID TARGET\n"},
        {"secret file open to others", {"send", "--secret-file", openFile, "127.0.0.1", "x"}, 2,
         "talvik: secret file '" + openFile + "' is open to others"},
        {"missing secret file", {"send", "--secret-file", "/nonexistent/key", "127.0.0.1"}, 2,
         "talvik: secret file '/nonexistent/key' cannot be opened"},
        {"unknown option", {"send", "--secret", "127.0.0.1", "x"}, 2,
         "talvik: unrecognized option '--secret'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "missing secret file" row has no message argument. With text waiting on standard
        // input, a command that wrongly went on would have a page to send, and nothingBefore would
        // catch it.
        test::Captured io("from stdin\n");
        EXPECT_EQ(test::runWith(c.args, {}, io), c.status);
        EXPECT_TRUE(io.err().starts_with(c.err)) << io.err();
        EXPECT_EQ(io.err().find("file-secret"), std::string::npos);
        EXPECT_TRUE(wire.nothingBefore());
    }
    // Too many digits for an address: passed on as typed, which no resolver
    // takes (without asking the network).
    test::Captured io;
    // Eleven digits where a capcode has ten. The failure comes from resolving the name, hence
    // status 1 and not the 2 of INVALID TARGET.
    EXPECT_EQ(test::runWith({"send", "(999) 999-99999", "x"}, {}, io), 1);
    EXPECT_TRUE(io.err().starts_with("ERR: NET FAIL\ntalvik: cannot send to (999) 999-99999: "))
        << io.err();
    EXPECT_TRUE(wire.nothingBefore());
}

// Every copy refused (as a firewall does): not sent, exit 1, and the cause
// after the status text. One refused copy of three is still a page sent.
TEST(Send, NetFailWhenNoCopyLeft) {
    struct Case {
        // One entry per copy, in order of sending: 0 for accepted, otherwise the errno to fail
        // with.
        std::vector<int> errors;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{EPERM, EPERM, EPERM}, 1,
         "ERR: NET FAIL\ntalvik: cannot send to 127.0.0.1: Operation not permitted\n"},
        {{EPERM, 0, 0}, 0, "SENT -> 127.0.0.1\n"},
    };
    for (const Case& c : cases) {
        std::size_t copy = 0;
        // Stands in for the system's send and keeps its contract: the byte count on success, -1
        // with errno set on failure. Nothing reaches the network, so this test needs no Wire.
        const SendFunction send = [&](int, const void*, std::size_t size, int) -> ssize_t {
            // at() throws on a fourth call instead of reading past the end of the list.
            const int error = c.errors.at(copy++);
            if (error == 0) return static_cast<ssize_t>(size);
            errno = error;
            return -1;
        };
        test::Captured io;
        SendCommand command;
        command.destination = "127.0.0.1";
        command.message = "HELLO";
        Environment env;
        env.port = link::test::testPort();
        EXPECT_EQ(runSend(command, env, io.streams(), send), c.status);
        EXPECT_EQ(io.err(), c.err);
        // A refused copy does not end the sending: all three are tried in both cases, even after
        // the first fails.
        EXPECT_EQ(copy, 3u);
    }
}

// The limit of 1024 bytes covers the whole datagram, secret included. The secret "k" costs three
// bytes, so 1021 + 3 = 1024 fits and 1022 + 3 = 1025 does not. A page over the limit is refused,
// not cut.
TEST(Send, PagesLongerThanOneDatagramAreRefusedWhole) {
    Wire wire;
    ASSERT_TRUE(wire.ok()) << "the test port is taken";
    const std::string e = "\xC3\xA9";  // two bytes
    std::string e511;
    // 511 characters of two bytes are 1022 bytes. One more makes exactly 1024; an "x" and then one
    // more make 1025, with the last character lying across the limit.
    for (int i = 0; i < 511; ++i) e511 += e;
    const struct {
        const char* name;
        std::optional<std::string> secret;
        std::string message;
        bool fromInput;
        bool sent;
    } cases[] = {
        {"1024 bytes", {}, std::string(1024, 'x'), false, true},
        {"1025 bytes", {}, std::string(1025, 'x'), false, false},
        {"1024 with the secret", "k", std::string(1021, 'x'), false, true},
        {"1025 with the secret", "k", std::string(1022, 'x'), false, false},
        {"ends on a whole character", {}, e511 + e, false, true},
        {"a character across the end", {}, e511 + "x" + e, false, false},
        {"1024 and a newline from input", {}, std::string(1024, 'x') + "\n", true, true},
        {"1025 and a newline from input", {}, std::string(1025, 'x') + "\n", true, false},
        {"far too long from input", {}, std::string(100000, 'x'), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        env.secret = c.secret;
        test::Captured io(c.fromInput ? c.message : "");
        std::vector<std::string_view> args{"send", "127.0.0.1"};
        if (!c.fromInput) args.push_back(c.message);
        const int status = test::runWith(args, env, io);
        if (c.sent) {
            EXPECT_EQ(status, 0);
            std::string message = c.message;
            // The only row from input that is sent ends in a newline, which the command drops:
            // 1025 bytes are read and 1024 go out.
            if (c.fromInput) message.pop_back();
            const auto got = wire.next(3);
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0], link::frameOutgoing(message, {true, c.secret.value_or("")}));
            EXPECT_LE(got[0].size(), link::RX_BUFFER_SIZE);
        } else {
            // The same status as a bad target, since the page is refused before any copy is sent.
            EXPECT_EQ(status, 2);
            EXPECT_TRUE(io.err().starts_with("talvik: message too long: one page holds at most "
                                             "1024 bytes"))
                << io.err();
            EXPECT_TRUE(wire.nothingBefore());
        }
    }
}

// Checks readMessage alone. Only a final "\n" is removed: "a\r\n" keeps its "\r", unlike a secret
// file, where CR LF is dropped as one line end.
TEST(Send, ReadingStopsOnceTheMessageCannotFit) {
    const struct {
        std::string input;
        std::string message;
    } cases[] = {
        {"", ""},
        {"a\n", "a"},
        {"a\n\n", "a\n"},
        {"a\r\n", "a\r"},
        {"\n", ""},
        {"a\nb", "a\nb"},
    };
    for (const auto& c : cases) {
        test::Captured io(c.input);
        const auto read = readMessage(io.streams().in);
        ASSERT_TRUE(std::holds_alternative<std::string>(read));
        EXPECT_EQ(std::get<std::string>(read), c.message);
    }
    // The writer never closes: reading ends by itself once too long.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    base::UniqueFd read(ends[0]), write(ends[1]);
    // 4000 bytes are well over the limit of one page and still fit in a pipe's buffer, so the
    // write finishes although nobody is reading yet.
    ASSERT_TRUE(writeAll(write.get(), std::string(4000, 'x')));
    // `write` is still open, so there is no end of file: a reader that waited for one would hang
    // here.
    EXPECT_TRUE(std::holds_alternative<MessageTooLong>(readMessage(read.get())));
}

}  // namespace
}  // namespace talvik::cli
