// The transmitter: TRANSMIT resolves the destination and a sending thread
// puts the framed message on the wire three times.
#pragma once

#include <chrono>
#include <functional>
#include <string>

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

// The sending thread's body.
void sendPage(const TransmitBindings& bindings, const std::string& message,
              const std::string& destination);

}  // namespace talvik::link
