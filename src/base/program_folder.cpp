/*
 * Locates the program's data from the executable path the Linux kernel reports, so neither the
 * working directory nor PATH matters.
 */
#include "base/program_folder.h"

#include <system_error>

namespace talvik::base {

std::optional<std::filesystem::path> programFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self.parent_path();
}

std::optional<std::filesystem::path> programData(std::string_view relative) {
    const std::optional<std::filesystem::path> folder = programFolder();
    if (!folder) return std::nullopt;
    const std::filesystem::path share = std::filesystem::path("share") / relative;
    // From /opt/x/bin, "locale" is tried at /opt/x/bin/../share/locale, normalized to
    // /opt/x/share/locale, then at /opt/x/bin/share/locale; a failed check counts as absent.
    for (const std::filesystem::path& candidate : {*folder / ".." / share, *folder / share}) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

}  // namespace talvik::base
