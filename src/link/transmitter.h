// The transmitter: TRANSMIT resolves the destination and a sending thread
// puts the framed message on the wire three times.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

#include "base/unique_fd.h"
#include "link/datagram.h"
#include "link/status_text.h"

namespace talvik::link {

struct TransmitBindings {
    std::uint16_t port = LISTEN_PORT;  // the UDP port pages go to
    std::function<Squelch()> readSquelch;
    // posts: progress and outcome of one send; destination is the text sent
    // to, cause says why a send failed (a system error text; empty: none).
    std::function<void(SendOutcome outcome, const std::string& destination,
                       const std::string& cause)>
        report;
    // Pauses between copies and before STANDBY; tests shorten them.
    std::function<void(std::chrono::milliseconds)> sleep;
    // The send of one copy, send's shape; none: ::send. A seam for tests to
    // make copies fail.
    std::function<ssize_t(int fd, const void* data, std::size_t size, int flags)> send;
};

// Runs on the UI thread with the texts of the capcode and payload entries.
// Returns what to show at once (invalidTarget, transmitting, or netFail when
// no thread could be had); for a valid destination a sending thread is
// started.
SendOutcome transmitPage(const TransmitBindings& bindings, const std::string& capcodeText,
                         const std::string& payloadText);

// The sending thread's body: frames the message, sends it three times with
// a 50 ms pause after each, reports sent and two seconds later standby. It
// reports netFail (and nothing after) when no socket could be opened
// towards the destination, or when not one copy left: one lost copy is
// not worth a word, all of them lost is a page that never went.
void sendPage(const TransmitBindings& bindings, const std::string& message,
              const std::string& destination);

// The sending socket: UDP, allowed to send to broadcast addresses, connected
// to the port of the destination (an IPv4 or IPv6 address text, or a host
// name for the system's resolver). None when that cannot be done, with the
// reason in cause when it is given.
base::UniqueFd openSendingSocket(const std::string& destination, std::uint16_t port,
                                 std::string* cause = nullptr);

}  // namespace talvik::link
