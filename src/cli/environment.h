// What the command line reads from the process environment, gathered once
// so the commands can be tested with any values.
#pragma once

#include <optional>
#include <string>

namespace talvik::cli {

struct Environment {
    std::optional<std::string> secret;      // TALVIK_SECRET
    std::optional<std::string> configHome;  // XDG_CONFIG_HOME
    std::optional<std::string> home;        // HOME, else the password database

    static Environment fromProcess();
};

}  // namespace talvik::cli
