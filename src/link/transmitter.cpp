// The transmitter: TRANSMIT resolves what the user typed and a detached
// sending thread, owning its socket, puts the framed page on the wire three
// times and reports on the status line.
#include "link/transmitter.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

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

void setStatus(const TransmitBindings& bindings, std::string text) {
    if (bindings.setStatus) bindings.setStatus(std::move(text));
}

}  // namespace

UniqueFd openSendingSocket(const std::string& destination) {
    // Host and port go to the resolver apart, so an IPv6 address needs no
    // brackets: "::1" is sent to ::1, port 7777.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(destination.c_str(), std::to_string(LISTEN_PORT).c_str(), &hints, &found) !=
        0) {
        return UniqueFd();
    }
    UniqueFd socket;
    for (const addrinfo* a = found; a && !socket; a = a->ai_next) {
        UniqueFd candidate(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        const int on = 1;
        if (candidate &&
            ::setsockopt(candidate.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
            ::connect(candidate.get(), a->ai_addr, a->ai_addrlen) == 0) {
            socket = std::move(candidate);
        }
    }
    ::freeaddrinfo(found);
    return socket;
}

void sendPage(const TransmitBindings& bindings, const std::string& message,
              const std::string& destination) {
    const std::string payload =
        frameOutgoing(message, bindings.readSquelch ? bindings.readSquelch() : Squelch{});
    const UniqueFd socket = openSendingSocket(destination);
    if (!socket) {
        setStatus(bindings, "ERR: NET FAIL");
        return;
    }
    for (int copy = 0; copy < kCopies; ++copy) {
        // A copy that fails to go out is not worth a word; the others still go.
        [[maybe_unused]] const ssize_t sent =
            ::send(socket.get(), payload.data(), payload.size(), MSG_NOSIGNAL);
        pause(bindings, kCopyPause);
    }
    setStatus(bindings, "SENT -> " + destination);
    pause(bindings, kSentShown);
    setStatus(bindings, "STATUS: STANDBY");
}

std::string transmitPage(const TransmitBindings& bindings, const std::string& capcodeText,
                         const std::string& payloadText) {
    std::string destination = addressing::resolveTarget(capcodeText);
    if (destination.empty()) return "ERR: INVALID TARGET";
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
        return "ERR: NET FAIL";  // no thread to send with
    }
    return "TRANSMITTING...";
}

}  // namespace talvik::link
