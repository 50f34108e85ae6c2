// talvik send: one page from a script, framed and sent by the same code as
// the window's TRANSMIT button, so both put the same bytes on the wire.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "cli/environment.h"
#include "cli/streams.h"
#include "link/datagram.h"
#include "link/transmitter.h"

namespace talvik::cli {

// The message read from a descriptor up to its end, one trailing newline
// removed. Reading stops as soon as the message cannot fit in one page, so
// an endless input cannot fill memory.
struct MessageTooLong {};
struct ReadFailed {
    int error;  // errno
};
std::variant<std::string, MessageTooLong, ReadFailed> readMessage(int fd);

// The datagram for a message, or none when it would be longer than a page
// may be (a receiver keeps only the first 1024 bytes, and a cut character
// would arrive broken).
std::optional<std::string> framePage(const std::string& message, const link::Squelch& squelch);

// Sends the page: status texts on streams.err ("SENT -> " and the address,
// or the window's ERR text followed by a line with the argument and the
// cause). Returns the exit status: 0 at least one copy left; 1 no socket or
// not one copy sent (ERR: NET FAIL) or the input could not be read; 2 an
// invalid destination, a refused secret file or a message too long, with
// nothing sent.
// send: how one copy goes out, send's shape; none: the system's. A seam for
// tests to make copies fail.
using SendFunction = decltype(link::TransmitBindings::send);
int runSend(const SendCommand& command, const Environment& env, const Streams& streams,
            const SendFunction& send = {});

}  // namespace talvik::cli
