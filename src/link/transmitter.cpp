// The transmitter: TRANSMIT resolves what the user typed and a detached
// sending thread, owning its socket, puts the framed page on the wire three
// times and reports on the status line.
#include "link/transmitter.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "addressing/capcode.h"

namespace talvik::link {

using base::UniqueFd;

namespace {

using namespace std::chrono_literals;

constexpr int kCopies = 3;
constexpr auto kCopyPause = 50ms;
constexpr auto kSentShown = 2s;

void pause(const TransmitBindings& bindings, std::chrono::milliseconds span) {
    if (bindings.sleep) {
        bindings.sleep(span);
    } else {
        std::this_thread::sleep_for(span);
    }
}

void report(const TransmitBindings& bindings, SendOutcome outcome, const std::string& destination,
            const std::string& cause = {}) {
    if (bindings.report) bindings.report(outcome, destination, cause);
}

ssize_t sendCopy(const TransmitBindings& bindings, int fd, const std::string& payload) {
    if (bindings.send) return bindings.send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
    return ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
}

}  // namespace

UniqueFd openSendingSocket(const std::string& destination, std::uint16_t port,
                           std::string* cause) {
    // Host and port go to the resolver apart, so an IPv6 address needs no
    // brackets: "::1" is sent to ::1, port 7777.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved =
        ::getaddrinfo(destination.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        if (cause) *cause = resolved == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(resolved);
        return UniqueFd();
    }
    UniqueFd socket;
    int error = 0;
    for (const addrinfo* a = found; a && !socket; a = a->ai_next) {
        UniqueFd candidate(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        const int on = 1;
        if (candidate &&
            ::setsockopt(candidate.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
            ::connect(candidate.get(), a->ai_addr, a->ai_addrlen) == 0) {
            socket = std::move(candidate);
        } else {
            error = errno;
        }
    }
    ::freeaddrinfo(found);
    if (!socket && cause) *cause = std::strerror(error);
    return socket;
}

void sendPage(const TransmitBindings& bindings, const std::string& message,
              const std::string& destination) {
    const std::string payload =
        frameOutgoing(message, bindings.readSquelch ? bindings.readSquelch() : Squelch{});
    std::string cause;
    const UniqueFd socket = openSendingSocket(destination, bindings.port, &cause);
    if (!socket) {
        report(bindings, SendOutcome::netFail, destination, cause);
        return;
    }
    int copiesSent = 0;
    for (int copy = 0; copy < kCopies; ++copy) {
        if (sendCopy(bindings, socket.get(), payload) >= 0) {
            ++copiesSent;
        } else {
            cause = std::strerror(errno);
        }
        pause(bindings, kCopyPause);
    }
    if (copiesSent == 0) {
        report(bindings, SendOutcome::netFail, destination, cause);
        return;
    }
    report(bindings, SendOutcome::sent, destination);
    pause(bindings, kSentShown);
    report(bindings, SendOutcome::standby, destination);
}

SendOutcome transmitPage(const TransmitBindings& bindings, const std::string& capcodeText,
                         const std::string& payloadText) {
    std::string destination = addressing::resolveTarget(capcodeText);
    if (destination.empty()) return SendOutcome::invalidTarget;
    try {
        std::thread sender([bindings, payloadText, destination = std::move(destination)] {
            sendPage(bindings, payloadText, destination);
        });
        ::pthread_setname_np(sender.native_handle(), "talvik-send");
        // Detached on purpose: it ends by itself about 2.2 s later, owns its
        // socket and holds copies of all it uses, one TRANSMIT press each;
        // the window may close meanwhile, and joining would only hold up
        // the exit (the copies already sent are the page).
        sender.detach();
    } catch (const std::system_error&) {
        return SendOutcome::netFail;  // no thread to send with
    }
    return SendOutcome::transmitting;
}

}  // namespace talvik::link
