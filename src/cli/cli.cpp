/*
 * Parses the arguments into one command and carries it out, giving the exit status. stationLaunch
 * and run each parse for themselves: the first only reports whether the window is wanted, the
 * second dispatches on the command's type. Help, version and the autostart checks are dealt with
 * here, while sending and listening go on to their own runners with the same environment and
 * streams.
 */
#include "cli/cli.h"

#include <filesystem>
#include <variant>

#include "base/translation.h"
#include "base/untrusted_text.h"

#include "cli/autostart.h"
#include "cli/command_line.h"
#include "cli/listen.h"
#include "cli/send.h"

namespace talvik::cli {
namespace {

std::vector<std::string_view> argumentsOf(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// Joins the lambdas into one callable, so overload resolution picks the handler for the
// alternative held. An alternative that no handler accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

std::string_view version() { return TALVIK_VERSION; }

int run(const std::vector<std::string_view>& args, const Environment& env,
        const Streams& streams) {
    const Command command = parseCommandLine(args);
    return std::visit(
        Overloaded{
            [&](const ShowHelp&) { return writeAll(streams.out, usageText()) ? 0 : 1; },
            [&](const ShowVersion&) {
                return writeLine(streams.out, "talvik " + std::string(version())) ? 0 : 1;
            },
            [&](const SetAutostart& autostart) {
                const auto exec = thisProgramForExec();
                if (!exec) {
                    writeLine(streams.err,
                              base::tr("talvik: this program's path cannot go in an autostart entry"));
                    return 1;
                }
                std::error_code error;
                const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
                const auto place = error ? std::nullopt : transientPlaceOf(self);
                // A bare "talvik" is looked up on PATH at login, so only an entry holding a path
                // is worth the warning. The entry is still written afterwards.
                if (autostart.on && *exec != "talvik" && place) {
                    writeLine(streams.err,
                              base::tr("talvik: warning: the entry starts %s, %s; it may be gone "
                                       "at the next login",
                                       {base::displayText(self.string()), base::tr(place->c_str())}));
                }
                return runAutostart(autostart.on, env, *exec, streams);
            },
            [&](const SendCommand& send) { return runSend(send, env, streams); },
            [&](const ListenCommand& listen) { return runListen(listen, env, streams); },
            [&](const OpenStation&) {
                // Reached when window arguments, or none at all, come here instead of going
                // through stationLaunch.
                writeLine(streams.err, base::tr("talvik: the window opens only from the program itself"));
                return 2;
            },
            [&](const UsageError& error) {
                // The message is already translated and goes in as a value, so a "%s" the user
                // typed is printed, not filled in.
                writeLine(streams.err,
                          base::tr("talvik: %s. Try 'talvik --help'.", {error.message}));
                return 2;
            },
        },
        command);
}

std::optional<StationLaunch> stationLaunch(int argc, char** argv) {
    const Command command = parseCommandLine(argumentsOf(argc, argv));
    if (const auto* open = std::get_if<OpenStation>(&command)) return open->launch;
    return std::nullopt;
}

int run(int argc, char** argv, bool outputWasClosed) {
    const std::vector<std::string_view> args = argumentsOf(argc, argv);
    Environment env = Environment::fromProcess();
    env.outputWasClosed = outputWasClosed;
    return run(args, env);
}

}  // namespace talvik::cli
