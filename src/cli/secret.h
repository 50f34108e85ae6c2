// The shared secret of send and listen. It never comes from the command line
// (ps and shell history would show it): only from TALVIK_SECRET or from a
// file that no one but its owner can read, as ssh insists for its keys.
#pragma once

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

// The squelch as the window would hold it: on, with the secret from the
// file, else from TALVIK_SECRET, else none (which filters nothing);
// off with --no-squelch, which ignores any secret.
std::variant<link::Squelch, SecretRefused> resolveSquelch(const SquelchOptions& options,
                                                          const Environment& env);

}  // namespace talvik::cli
