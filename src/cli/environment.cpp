/*
 * Copies the secret and the two folder variables out of the process environment into an
 * Environment, from which configFolder then works without consulting the process again.
 */
#include "cli/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace talvik::cli {
namespace {

std::optional<std::string> variable(const char* name) {
    // Unset gives nullopt, set but empty gives an empty string; the code using these values tests
    // for both.
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

Environment Environment::fromProcess() {
    Environment env;
    env.secret = variable("TALVIK_SECRET");
    env.configHome = variable("XDG_CONFIG_HOME");
    env.home = variable("HOME");
    if (!env.home || env.home->empty()) {
        if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir) {
            // Copied at once: getpwuid returns static storage that a later call may overwrite.
            env.home = std::string(user->pw_dir);
        }
    }
    return env;
}

std::optional<std::filesystem::path> configFolder(const Environment& env) {
    if (env.configHome && !env.configHome->empty() && env.configHome->front() == '/') {
        return std::filesystem::path(*env.configHome);
    }
    if (env.home && !env.home->empty() && env.home->front() == '/') {
        return std::filesystem::path(*env.home) / ".config";
    }
    return std::nullopt;
}

}  // namespace talvik::cli
