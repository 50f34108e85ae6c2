// Parsing the program's arguments into one command; nothing is read or run.
#include "cli/command_line.h"

#include <cstddef>

#include "addressing/ip_address.h"
#include "base/translation.h"
#include "base/untrusted_text.h"

namespace talvik::cli {
namespace {

// The whole text is a single gettext key: changing even one space here loses its translation until
// the catalogues carry the new text.
constexpr std::string_view kUsage = N_(
    R"(Usage: talvik [--background | --quit]
  or:  talvik send [--secret-file FILE] [--no-squelch] DESTINATION [MESSAGE...]
  or:  talvik listen [--frequency ADDRESS] [--json] [--secret-file FILE]
                     [--no-squelch]
  or:  talvik --autostart on|off
  or:  talvik --help | --version

A two-way text pager for the local network. Without arguments Talvik opens
its window: pages arrive on UDP port 7777 and stay on screen until ACK.
Closing the window ends Talvik, unless it was started with --background.

Commands:
  send DESTINATION [MESSAGE...]
                        page DESTINATION, a capcode such as "(323) 223-5786"
                        or 3232235786, or an IP address. MESSAGE is the rest
                        of the arguments joined by spaces; without it, or
                        with "-", the message is read from standard input
                        (one trailing newline removed). Options go before
                        DESTINATION. Status texts go to standard error.
  listen                print each page this computer receives on UDP port
                        7777, one line each: time, caller's capcode, caller's
                        address and message, separated by tabs; control
                        characters and invalid UTF-8 shown visibly. The three
                        copies of a page print once. Ends on Ctrl+C.

Options of send and listen:
      --secret-file FILE  the shared secret: FILE's one line; only its
                          owner may be able to read FILE. The squelch is on
                          when a secret is given here or in TALVIK_SECRET
      --no-squelch        send the bare message; listen: accept every page
                          and drop what comes before its first "::"
      --frequency ADDRESS
                          listen on this local IPv4 address only
                          (default: all addresses, IPv4 and IPv6)
      --json              listen: print one JSON object per page, with
                          "time", "capcode", "address", "message" (invalid
                          UTF-8 as U+FFFD) and "message_base64" (the bytes)

Station options:
      --background        keep listening without showing the window; it
                          comes at the first page or when Talvik is launched
                          again, and closing it only hides it
      --quit              end the Talvik running in this desktop session
      --autostart on|off  start Talvik in the background at login, or no
                          longer (writes or removes the autostart entry)

Other options:
  -h, --help              show this help and exit
      --version           show the version and exit

Environment:
  TALVIK_SECRET           the shared secret of the window, send and listen
                          when no --secret-file is given; without it, the
                          first line of $XDG_CONFIG_HOME/talvik/secret
                          (~/.config/talvik/secret), a file only its owner
                          may read, when there is one. No option takes the
                          secret itself, so it never shows in ps or in the
                          shell's history

Exit status:
  0  sent; listen ended by Ctrl+C or SIGTERM; help, version, autostart,
     quit done
  1  ERR: NET FAIL, ERR: PORT BUSY, ERR: BIND FAIL, a file that could not
     be read or written, or --quit with no Talvik running
  2  a wrong command line, ERR: INVALID TARGET, a message too long for one
     page, or a secret file refused
)");

// An argument echoed in an error: the user's, but perhaps a script's copy of
// something untrusted, so it is shown on one line with controls visible.
std::string quoted(std::string_view arg) { return "'" + base::displayText(arg) + "'"; }

// Callers pass the name without its value, so "--foo=bar" is reported as '--foo'.
UsageError unrecognized(std::string_view arg) {
    return {base::tr("unrecognized option %s", {quoted(arg)})};
}

// A lone "-" is too short to count, which lets it stand for standard input. "--" does count, so
// the parsers have to test for it before treating it as an unknown option.
bool isOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Walks the arguments; an option's value may follow "=" or be the next one.
class Cursor {
public:
    explicit Cursor(const std::vector<std::string_view>& args, std::size_t from)
        : args_(args), i_(from) {}

    // peek and take don't check the range themselves, so this has to be false before either is
    // called.
    bool done() const { return i_ >= args_.size(); }
    std::string_view peek() const { return args_[i_]; }
    std::string_view take() { return args_[i_++]; }
    // Copies the remaining views and leaves the position where it is.
    std::vector<std::string_view> rest() const {
        return {args_.begin() + static_cast<std::ptrdiff_t>(i_), args_.end()};
    }

    // For the option just taken: its name (before any "=").
    static std::string_view nameOf(std::string_view option) {
        // Without "=" the search gives npos and substr returns the whole option. A name that
        // differs from its option therefore means a value was attached, which is how callers
        // refuse "--json=x".
        return option.substr(0, option.find('='));
    }
    // Its value: after "=", or the next argument. None when it is missing.
    std::optional<std::string_view> valueOf(std::string_view option) {
        // The first "=" splits, so "--secret-file=a=b" gives "a=b". An empty value, as in
        // "--secret-file=", counts as given, not as missing.
        const std::size_t eq = option.find('=');
        if (eq != std::string_view::npos) return option.substr(eq + 1);
        if (done()) return std::nullopt;
        // The next argument is the value whatever it looks like: in "--secret-file --json" the
        // file name is "--json".
        return take();
    }

private:
    // Held by reference, so the vector must outlive the cursor. A copied cursor shares the
    // arguments but moves on its own.
    const std::vector<std::string_view>& args_;
    std::size_t i_;
};

UsageError unexpected(std::string_view arg) {
    return {base::tr("unexpected argument %s", {quoted(arg)})};
}
UsageError missingValue(std::string_view name) {
    return {base::tr("option %s requires an argument", {quoted(name)})};
}
UsageError noValueAllowed(std::string_view name) {
    return {base::tr("option %s doesn't allow an argument", {quoted(name)})};
}

// One option shared by send and listen. Returns an error, or nothing when the
// option was taken; unknown options are left to the caller.
enum class Taken { yes, no };
// The cursor comes by reference because a value in the next argument has to be consumed here as
// well. On Taken::no neither the cursor nor squelch has changed, so the caller can still name the
// option in its own error. Both options may be given together; they are only recorded here, and a
// repeated --secret-file keeps the last value.
std::variant<Taken, UsageError> takeSquelchOption(Cursor& cursor, std::string_view option,
                                                  SquelchOptions& squelch) {
    const std::string_view name = Cursor::nameOf(option);
    if (name == "--secret-file") {
        const std::optional<std::string_view> value = cursor.valueOf(option);
        if (!value) return missingValue(name);
        squelch.secretFile = std::string(*value);
        return Taken::yes;
    }
    if (name == "--no-squelch") {
        if (name != option) return noValueAllowed(name);
        squelch.noSquelch = true;
        return Taken::yes;
    }
    return Taken::no;
}

Command parseSend(Cursor cursor) {
    SendCommand send;
    while (!cursor.done() && isOption(cursor.peek())) {
        const std::string_view option = cursor.take();
        // Consumed without being stored, so that a destination starting with "-" can follow.
        if (option == "--") break;
        if (option == "--help" || option == "-h") return ShowHelp{};
        auto taken = takeSquelchOption(cursor, option, send.squelch);
        // The error has to be ruled out first, since std::get<Taken> throws when the variant holds
        // a UsageError.
        if (auto* error = std::get_if<UsageError>(&taken)) return *error;
        if (std::get<Taken>(taken) == Taken::no) return unrecognized(Cursor::nameOf(option));
    }
    if (cursor.done()) return UsageError{base::tr("send: missing DESTINATION")};
    send.destination = std::string(cursor.take());
    const std::vector<std::string_view> words = cursor.rest();
    // An unset message stands for standard input. Only a "-" on its own asks for that: "- a" is
    // sent as typed, and a single empty argument sets an empty message.
    if (!words.empty() && !(words.size() == 1 && words[0] == "-")) {
        std::string message(words[0]);
        // One space goes between arguments, while blanks inside an argument stay: "a  b" and "c"
        // become "a  b c".
        for (std::size_t i = 1; i < words.size(); ++i) message.append(" ").append(words[i]);
        send.message = std::move(message);
    }
    return send;
}

// There are no operands here, so the loop runs over all the arguments and options may come in any
// order. The first problem or --help met ends it, so in "--json=x --help" the error wins.
Command parseListen(Cursor cursor) {
    ListenCommand listen;
    while (!cursor.done()) {
        const std::string_view option = cursor.take();
        if (option == "--help" || option == "-h") return ShowHelp{};
        if (!isOption(option)) {
            return UsageError{base::tr("listen: unexpected argument %s", {quoted(option)})};
        }
        // Allowed only as the last argument, because whatever followed it would be an operand.
        if (option == "--") {
            if (!cursor.done()) {
                return UsageError{
                    base::tr("listen: unexpected argument %s", {quoted(cursor.peek())})};
            }
            break;
        }
        const std::string_view name = Cursor::nameOf(option);
        if (name == "--json") {
            if (name != option) return noValueAllowed(name);
            listen.json = true;
            continue;
        }
        if (name == "--frequency") {
            const std::optional<std::string_view> value = cursor.valueOf(option);
            if (!value) return missingValue(name);
            // Parsed only as a check: an address of any size but 4 bytes, such as IPv6, is
            // refused, and the text is kept as the user wrote it. Whether this computer has the
            // address isn't tested here.
            const auto address = addressing::parseIpAddress(*value);
            if (!address || address->size() != 4) {
                return UsageError{
                    base::tr("--frequency takes a local IPv4 address, not %s", {quoted(*value)})};
            }
            listen.frequency = std::string(*value);
            continue;
        }
        auto taken = takeSquelchOption(cursor, option, listen.squelch);
        if (auto* error = std::get_if<UsageError>(&taken)) return *error;
        if (std::get<Taken>(taken) == Taken::no) return unrecognized(name);
    }
    return listen;
}

// Accepts "--autostart=on" and "--autostart on" alike. The value must match exactly, so "ON" is
// refused, and nothing may follow it.
Command parseAutostart(Cursor& cursor, std::string_view option) {
    const std::string_view name = Cursor::nameOf(option);
    const std::optional<std::string_view> value = cursor.valueOf(option);
    if (!value) return missingValue(name);
    if (*value != "on" && *value != "off") {
        return UsageError{base::tr("--autostart takes 'on' or 'off', not %s", {quoted(*value)})};
    }
    if (!cursor.done()) return unexpected(cursor.peek());
    return SetAutostart{*value == "on"};
}

}  // namespace

// The first argument alone picks the command, so "--json listen" is an unrecognized option, not a
// listen command. The later tests rely on the earlier ones having returned.
Command parseCommandLine(const std::vector<std::string_view>& args) {
    Cursor cursor(args, 0);
    if (cursor.done()) return OpenStation{};
    const std::string_view first = cursor.take();
    if (first == "send") return parseSend(cursor);
    if (first == "listen") return parseListen(cursor);
    // GNU programs answer --help and --version whatever follows them.
    if (first == "--help" || first == "-h") return ShowHelp{};
    // Matched whole: "--version=1" passes on to the unrecognized option below.
    if (first == "--version") return ShowVersion{};
    if (Cursor::nameOf(first) == "--autostart") return parseAutostart(cursor, first);
    // Compared by name, so that "--quit=now" is told it takes no value instead of being called
    // unrecognized.
    if (const std::string_view name = Cursor::nameOf(first);
        name == "--background" || name == "--quit") {
        if (name != first) return noValueAllowed(name);
        if (!cursor.done()) return unexpected(cursor.peek());
        return OpenStation{name == "--quit" ? StationLaunch::quit : StationLaunch::background};
    }
    if (isOption(first)) return unrecognized(Cursor::nameOf(first));
    // A lone "-" and an empty argument end here too, as isOption needs at least two characters.
    return UsageError{base::tr("unknown command %s", {quoted(first)})};
}

// gettext needs a terminated string. data() gives one only because the view spans a whole literal;
// a view of part of a text would run past its end.
std::string usageText() { return base::tr(kUsage.data()); }

}  // namespace talvik::cli
