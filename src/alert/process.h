// Running an external command: found on PATH, started without a shell, with
// no input and its output discarded; waits for it and reaps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::alert {

// The command's exit status, or -1 when it could not be started or did not
// exit normally. argv[0] is looked up on the process's PATH.
int runCommand(const std::vector<std::string>& argv);

// The same, looking argv[0] up on searchPath (a PATH value) instead, so
// tests can offer their own fake commands.
int runCommand(const std::vector<std::string>& argv, std::string_view searchPath);

// The first executable regular file called name in the directories of
// searchPath (an empty entry is the current directory), as the shell finds it.
std::optional<std::string> findOnPath(std::string_view name, std::string_view searchPath);

}  // namespace talvik::alert
