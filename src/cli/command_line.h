// The program's arguments, parsed without side effects. GNU conventions:
// "--name value" and "--name=value", "--" ends the options; send stops
// reading options at its DESTINATION, so a message may begin with "-".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvik::cli {

// Where the squelch comes from: a secret file, TALVIK_SECRET, or none.
struct SquelchOptions {
    std::optional<std::string> secretFile;
    bool noSquelch = false;
};

struct ShowHelp {};
struct ShowVersion {};
struct SetAutostart {
    bool on = false;
};
struct SendCommand {
    SquelchOptions squelch;
    std::string destination;
    // Joined by single spaces; none (or "-") means standard input.
    std::optional<std::string> message;
};
struct ListenCommand {
    SquelchOptions squelch;
    std::string frequency = "0.0.0.0";
    bool json = false;
};
// The window's own launches: the station in the background (no window until
// a page or the next launch), or the running station asked to end.
enum class StationLaunch { window, background, quit };
struct OpenStation {
    StationLaunch launch = StationLaunch::window;
};
// A wrong command line; the text names the fault in one line.
struct UsageError {
    std::string message;
};

using Command =
    std::variant<ShowHelp, ShowVersion, SetAutostart, SendCommand, ListenCommand, OpenStation,
                 UsageError>;

// args excludes the program name; none open the window.
Command parseCommandLine(const std::vector<std::string_view>& args);

// The --help text, for standard output, in the user's language.
std::string usageText();

}  // namespace talvik::cli
