// The program's command line. main hands its arguments here whenever there
// are any; without arguments it opens the window itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/environment.h"
#include "cli/streams.h"

namespace talvik::cli {

// The version the program was built with ("DEV" unless one was given).
std::string_view version();

// Runs the command named by args (without the program name) and returns the
// exit status: --help, --version, --autostart, send, listen. The window's
// launches are main's (stationLaunch); here they are a usage error. Wrong arguments
// give one line on standard error with a hint, and status 2.
int run(const std::vector<std::string_view>& args, const Environment& env,
        const Streams& streams = {});

// How main starts the window when the arguments ask for it (none,
// --background, --quit); none when they are a command for run().
std::optional<StationLaunch> stationLaunch(int argc, char** argv);

// main's entry: the process's own arguments and environment.
int run(int argc, char** argv, bool outputWasClosed = false);

}  // namespace talvik::cli
