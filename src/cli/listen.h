// talvik listen: a station without a window that prints each page it
// receives, for a pipeline. The receiver is the window's own: same bind
// (dual-stack on all addresses), same squelch, same bounded receive loop.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "cli/environment.h"
#include "cli/streams.h"
#include "link/status_text.h"

namespace talvik::cli {

// Runs until SIGINT or SIGTERM (status 0), or until the port cannot be bound
// (ERR: PORT BUSY or ERR: BIND FAIL on streams.err, status 1) or the output
// cannot be written (status 1). A refused secret file gives status 2.
// Pages go to streams.out, one line or JSON object each; MY CAPCODE and
// STATUS: STANDBY go to streams.err once the port is bound.
int runListen(const ListenCommand& command, const Environment& env, const Streams& streams);

// The line after a failed tuning's status text: the argument and the
// system's reason.
std::string tuneErrorText(link::TuneOutcome outcome, const std::string& address,
                          std::uint16_t port, int cause);

}  // namespace talvik::cli
