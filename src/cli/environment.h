// What the command line reads from the process environment, gathered once
// so the commands can be tested with any values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "link/datagram.h"

namespace talvik::cli {

struct Environment {
    std::optional<std::string> secret;      // TALVIK_SECRET
    std::optional<std::string> configHome;  // XDG_CONFIG_HOME
    std::optional<std::string> home;        // HOME, else the password database
    // The UDP port pages use: always LISTEN_PORT for the program (it is no
    // setting); tests pass their own so they never need the real one.
    std::uint16_t port = link::LISTEN_PORT;
    // Standard output was closed when the program started (it now writes to
    // /dev/null): listen would print its pages nowhere.
    bool outputWasClosed = false;

    static Environment fromProcess();
};

// The user's configuration folder: $XDG_CONFIG_HOME, or ~/.config when it is
// unset, empty or relative (the base directory rules ignore relative ones).
// None without a home.
std::optional<std::filesystem::path> configFolder(const Environment& env);

}  // namespace talvik::cli
