// The transmitter: TRANSMIT resolves the destination and a sending thread
// puts the framed message on the wire three times.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/unique_fd.h"
#include "link/datagram.h"

namespace talvik::link {

struct TransmitBindings {
    std::function<Squelch()> readSquelch;
    std::function<void(std::string text)> setStatus;  // posts
    // Pauses between copies and before STANDBY; tests shorten them.
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Runs on the UI thread with the texts of the capcode and payload entries.
// Returns the status text to show at once ("ERR: INVALID TARGET" or
// "TRANSMITTING..."); for a valid destination a sending thread is started.
std::string transmitPage(const TransmitBindings& bindings, const std::string& capcodeText,
                         const std::string& payloadText);

// The sending thread's body: frames the message, sends it three times with
// a 50 ms pause after each, shows "SENT -> " and the destination, and two
// seconds later "STATUS: STANDBY"; "ERR: NET FAIL" when no socket could be
// opened towards the destination.
void sendPage(const TransmitBindings& bindings, const std::string& message,
              const std::string& destination);

// The sending socket: UDP, allowed to send to broadcast addresses, connected
// to port 7777 of the destination (an IPv4 or IPv6 address text, or a host
// name for the system's resolver). None when that cannot be done.
base::UniqueFd openSendingSocket(const std::string& destination);

}  // namespace talvik::link
