// The shared secret of send, listen and the window. It never comes from the
// command line (ps and shell history would show it): only from TALVIK_SECRET
// or from a file that no one but its owner can read, as ssh insists for its
// keys. The program reads secrets; it never writes one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "cli/environment.h"
#include "link/datagram.h"

namespace talvik::cli {

// A refusal, in one line for standard error; never holds the secret.
struct SecretRefused {
    std::string message;
};

// The secret in the first line of a regular file or a pipe (as from
// "--secret-file <(pass show talvik)"). Refused when group or others have
// any access to it, when it is empty, holds a second line or is too long
// for any page.
std::variant<std::string, SecretRefused> readSecretFile(const std::string& path);

// Where the user keeps the secret for every station of theirs:
// secret in Talvik's configuration folder ($XDG_CONFIG_HOME/talvik/secret).
// None without a home.
std::optional<std::filesystem::path> userSecretFile(const Environment& env);

// The secret a station starts with when none is named: TALVIK_SECRET when it
// is set and not empty, else the user's secret file when there is one, else
// none (empty). The user's file is refused by the rules of readSecretFile.
std::variant<std::string, SecretRefused> startingSecret(const Environment& env);

// The squelch as the window holds it: on, with the secret from the file,
// else the starting secret (none filters nothing); off with --no-squelch,
// which ignores any secret.
std::variant<link::Squelch, SecretRefused> resolveSquelch(const SquelchOptions& options,
                                                          const Environment& env);

}  // namespace talvik::cli
