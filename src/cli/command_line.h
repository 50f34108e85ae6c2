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
// A wrong command line; the text names the fault in one line.
struct UsageError {
    std::string message;
};

using Command =
    std::variant<ShowHelp, ShowVersion, SetAutostart, SendCommand, ListenCommand, UsageError>;

// args excludes the program name and is not empty (no arguments open the window).
Command parseCommandLine(const std::vector<std::string_view>& args);

// The --help text, for standard output.
std::string_view usageText();

}  // namespace talvik::cli
