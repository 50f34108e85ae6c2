// Where the running program is, so it finds its own data beside it: under
// PREFIX/share when installed (PREFIX/bin/talvik), under share/ beside the
// program at the top of the build tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace talvik::base {

// The folder of the running program, from the kernel's record of it.
std::optional<std::filesystem::path> programFolder();

// The program's data at share/<relative>: installed first, then the build
// tree's; none when neither is there.
std::optional<std::filesystem::path> programData(std::string_view relative);

}  // namespace talvik::base
