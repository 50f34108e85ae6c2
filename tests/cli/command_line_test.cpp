// Parsing the arguments: every command and option form, and each mistake
// giving its one-line error.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <ranges>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli_fixture.h"

namespace talvik::cli {
namespace {

using Args = std::vector<std::string_view>;

// Checks how the arguments become a command, and what the process prints and returns for a few of
// them. parseCommandLine yields a variant holding one command or a UsageError, and the tables here
// compare the alternative and its fields with what each command line should give. stationLaunch is
// tested apart, since it reads main's argv directly. The last test goes through runWith to see the
// text and exit status that reach the user. Help wins as soon as it is met, even with an unknown
// option after it.
TEST(CommandLine, HelpVersionAndAutostart) {
    const struct {
        Args args;
        std::size_t index;  // the alternative expected
        // Compared only for rows that parse to SetAutostart; the others leave it out.
        bool on = false;
    } cases[] = {
        {{"--help"}, 0},
        {{"-h"}, 0},
        {{"--help", "--frob"}, 0},
        {{"send", "--help"}, 0},
        {{"listen", "--json", "-h"}, 0},
        {{"--version"}, 1},
        {{"--autostart", "on"}, 2, true},
        {{"--autostart=on"}, 2, true},
        {{"--autostart", "off"}, 2, false},
        {{"--autostart=off"}, 2, false},
        {{"--background"}, 5},
        {{"--quit"}, 5},
        {{}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Command command = parseCommandLine(c.args);
        // Index 5 is shared by --background, --quit and an empty command line, so this table does
        // not tell those apart; StationLaunches does.
        ASSERT_EQ(command.index(), c.index);
        if (const auto* autostart = std::get_if<SetAutostart>(&command)) {
            EXPECT_EQ(autostart->on, c.on);
        }
    }
}

// The window's launches are main's; every other command line is run's.
TEST(CommandLine, StationLaunches) {
    const struct {
        // Includes the program's name as the first element, unlike Args in the other tables.
        std::vector<const char*> argv;
        // nullopt means the line is not a window launch. An extra argument or an attached value is
        // enough for that, as with --quit now.
        std::optional<StationLaunch> launch;
    } cases[] = {
        {{"talvik"}, StationLaunch::window},
        {{"talvik", "--background"}, StationLaunch::background},
        {{"talvik", "--quit"}, StationLaunch::quit},
        {{"talvik", "--quit", "now"}, std::nullopt},
        {{"talvik", "--background=1"}, std::nullopt},
        {{"talvik", "--help"}, std::nullopt},
        {{"talvik", "listen"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv));
        std::vector<char*> argv;
        // stationLaunch takes main's char** form, and the table holds string literals, hence the
        // cast. The vector has no closing null pointer as main's argv does, so the count gives its
        // end.
        for (const char* arg : c.argv) argv.push_back(const_cast<char*>(arg));
        EXPECT_EQ(stationLaunch(static_cast<int>(argv.size()), argv.data()), c.launch);
    }
}

// Words after the destination are joined with one space, while spaces inside a word are kept. A
// lone "-" means standard input, but "-" followed by x is the message "- x". A "--" ends the
// options, which lets a destination begin with a dash.
TEST(CommandLine, Send) {
    const struct {
        Args args;
        std::string destination;
        std::optional<std::string> message;  // none: standard input
        // Defaults to nullopt so that most rows can stop after the message.
        std::optional<std::string> secretFile = {};
        bool noSquelch = false;
    } cases[] = {
        {{"send", "(323) 223-5786", "HELLO"}, "(323) 223-5786", "HELLO"},
        {{"send", "10.0.0.1", "build", "failed", "on", "x"}, "10.0.0.1", "build failed on x"},
        {{"send", "10.0.0.1", "two  spaces"}, "10.0.0.1", "two  spaces"},
        {{"send", "10.0.0.1"}, "10.0.0.1", std::nullopt},
        {{"send", "10.0.0.1", "-"}, "10.0.0.1", std::nullopt},
        {{"send", "10.0.0.1", ""}, "10.0.0.1", ""},
        {{"send", "10.0.0.1", "-", "x"}, "10.0.0.1", "- x"},
        // After DESTINATION everything is the message, options included.
        {{"send", "::1", "--no-squelch", "-5"}, "::1", "--no-squelch -5"},
        {{"send", "--no-squelch", "::1", "x"}, "::1", "x", std::nullopt, true},
        {{"send", "--secret-file", "/k", "1", "x"}, "1", "x", "/k"},
        {{"send", "--secret-file=/k", "--no-squelch", "1"}, "1", std::nullopt, "/k", true},
        {{"send", "--", "-1", "x"}, "-1", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Command command = parseCommandLine(c.args);
        const auto* send = std::get_if<SendCommand>(&command);
        // The lines below dereference the pointer, so a wrong alternative must end the test here.
        ASSERT_NE(send, nullptr);
        EXPECT_EQ(send->destination, c.destination);
        // Comparing optionals keeps an empty message, "", distinct from none at all, which means
        // reading standard input.
        EXPECT_EQ(send->message, c.message);
        EXPECT_EQ(send->squelch.secretFile, c.secretFile);
        EXPECT_EQ(send->squelch.noSquelch, c.noSquelch);
    }
}

TEST(CommandLine, Listen) {
    const struct {
        Args args;
        std::string frequency;
        bool json = false;
        std::optional<std::string> secretFile = {};
        bool noSquelch = false;
    } cases[] = {
        {{"listen"}, "0.0.0.0"},
        {{"listen", "--json"}, "0.0.0.0", true},
        {{"listen", "--frequency", "127.0.0.1"}, "127.0.0.1"},
        {{"listen", "--frequency=192.168.1.10", "--json"}, "192.168.1.10", true},
        {{"listen", "--no-squelch", "--secret-file", "s"}, "0.0.0.0", false, "s", true},
        {{"listen", "--json", "--"}, "0.0.0.0", true},
    };
    // Options may come in either order and with their value attached or separate. A closing "--"
    // with nothing after it is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Command command = parseCommandLine(c.args);
        const auto* listen = std::get_if<ListenCommand>(&command);
        ASSERT_NE(listen, nullptr);
        EXPECT_EQ(listen->frequency, c.frequency);
        EXPECT_EQ(listen->json, c.json);
        EXPECT_EQ(listen->squelch.secretFile, c.secretFile);
        EXPECT_EQ(listen->squelch.noSquelch, c.noSquelch);
    }
}

// Each mistake gives one message, and the wording is part of the contract. For an unknown option
// only the part before "=" is echoed: --secret=hunter2 is reported as '--secret', so a secret
// typed there does not show up in the error.
TEST(CommandLine, MistakesAreUsageErrors) {
    const struct {
        Args args;
        std::string error;
    } cases[] = {
        {{"--frob"}, "unrecognized option '--frob'"},
        {{"--frob=1"}, "unrecognized option '--frob'"},
        {{"-x"}, "unrecognized option '-x'"},
        {{"sned"}, "unknown command 'sned'"},
        {{"--autostart"}, "option '--autostart' requires an argument"},
        {{"--autostart", "yes"}, "--autostart takes 'on' or 'off', not 'yes'"},
        {{"--autostart", "on", "x"}, "unexpected argument 'x'"},
        {{"--background", "x"}, "unexpected argument 'x'"},
        {{"--quit", "--background"}, "unexpected argument '--background'"},
        {{"--background=yes"}, "option '--background' doesn't allow an argument"},
        {{"send"}, "send: missing DESTINATION"},
        {{"send", "--no-squelch"}, "send: missing DESTINATION"},
        {{"send", "--secret"}, "unrecognized option '--secret'"},
        {{"send", "--secret=hunter2", "1"}, "unrecognized option '--secret'"},
        {{"send", "--secret-file"}, "option '--secret-file' requires an argument"},
        {{"send", "--no-squelch=1", "1"}, "option '--no-squelch' doesn't allow an argument"},
        {{"listen", "now"}, "listen: unexpected argument 'now'"},
        {{"listen", "--", "now"}, "listen: unexpected argument 'now'"},
        {{"listen", "--json=yes"}, "option '--json' doesn't allow an argument"},
        {{"listen", "--frequency"}, "option '--frequency' requires an argument"},
        {{"listen", "--frequency", "::1"}, "--frequency takes a local IPv4 address, not '::1'"},
        {{"listen", "--frequency", "0.0.0.0 (ALL CHANNELS)"},
         "--frequency takes a local IPv4 address, not '0.0.0.0 (ALL CHANNELS)'"},
        // Echoed arguments stay on one line.
        {{"--a\nb"}, "unrecognized option '--a\u240Ab'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Command command = parseCommandLine(c.args);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr);
        // The bare message, without the program name and the hint to try --help; those are added
        // when it is printed.
        EXPECT_EQ(error->message, c.error);
    }
}

// What the process prints and returns, through the same entry main uses.
TEST(CommandLine, HelpVersionAndErrorsOnTheStreams) {
    {
        test::Captured io;
        EXPECT_EQ(test::runWith({"--help"}, {}, io), 0);
        // Help was asked for, so it goes to standard output with status 0, and standard error
        // stays empty.
        EXPECT_EQ(io.out(), usageText());
        EXPECT_EQ(io.err(), "");
        // A list kept by hand: a new option has to be added here to be checked for in the help
        // text.
        for (const char* word : {"send", "listen", "--autostart", "--version", "--secret-file",
                                 "--no-squelch", "--frequency", "--json", "TALVIK_SECRET",
                                 "--background", "--quit"}) {
            EXPECT_NE(io.out().find(word), std::string::npos) << word;
        }
        // The view takes over the temporary string that out() returns, so the lines stay valid
        // throughout the loop.
        for (const auto line : std::views::split(io.out(), '\n')) {
            // Counts bytes, which equals columns only while the help text is plain ASCII.
            EXPECT_LE(std::string_view(line.begin(), line.end()).size(), 80u);
        }
    }
    {
        test::Captured io;
        EXPECT_EQ(test::runWith({"--version"}, {}, io), 0);
        // The version line is compared in full, so scripts can rely on one name, one space and the
        // version.
        EXPECT_EQ(io.out(), std::string("talvik ") + TALVIK_VERSION + "\n");
        EXPECT_EQ(version(), TALVIK_VERSION);
        EXPECT_EQ(io.err(), "");
    }
    {
        test::Captured io;
        // Status 2 sets a mistake in the arguments apart from a command that ran and failed, which
        // gives 1.
        EXPECT_EQ(test::runWith({"--frob"}, {}, io), 2);
        EXPECT_EQ(io.out(), "");
        // The parser's message wrapped for the user: program name in front, hint behind, all on
        // one line.
        EXPECT_EQ(io.err(), "talvik: unrecognized option '--frob'. Try 'talvik --help'.\n");
    }
}

}  // namespace
}  // namespace talvik::cli
