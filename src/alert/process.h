// Running an external command: found on PATH, started without a shell, with
// no input and its output discarded; waits for it and reaps it.
#pragma once

#include <string>
#include <vector>

namespace talvik::alert {

// The command's exit status, or -1 when it could not be started or did not
// exit normally.
int runCommand(const std::vector<std::string>& argv);

}  // namespace talvik::alert
