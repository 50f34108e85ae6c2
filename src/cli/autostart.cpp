#include "cli/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/translation.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "base/untrusted_text.h"

namespace talvik::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgramName = "talvik";
constexpr std::string_view kFoldersKey = "X-Talvik-Created-Folders=";

std::string shown(const fs::path& path) { return base::displayText(path.string()); }

// Makes the folder and any missing parents, private as the base directory
// rules ask. Returns how many it made, or -1 (errno set).
int makeFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0) break;
        if (errno != ENOENT) return -1;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    return static_cast<int>(missing.size());
}

// The number of folders an earlier "on" noted in the entry at path; 0 when
// there is no entry or no note.
int foldersNoted(const fs::path& path) {
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return 0;
    const std::string text = base::readAll(fd.get(), 16384).text;
    const std::size_t at = text.find("\n" + std::string(kFoldersKey));
    if (at == std::string::npos) return 0;
    const char* first = text.data() + at + 1 + kFoldersKey.size();
    int count = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), count);
    if (error != std::errc() || count < 0) return 0;
    return std::min(count, 8);  // only ever the folder and a few parents
}

// Writes the entry beside its final place and renames it there, so a
// session starting meanwhile never reads half of one.
bool writeEntry(const fs::path& path, const std::string& text) {
    std::string temp = path.string() + ".XXXXXX";
    const base::UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), 0644) == 0;
    ok = ok && base::writeAll(fd.get(), text) && ::fsync(fd.get()) == 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
    }
    return ok;
}

bool isExecutableFile(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> autostartFolder(const Environment& env) {
    const std::optional<fs::path> config = configFolder(env);
    if (!config) return std::nullopt;
    return *config / "autostart";
}

std::string autostartFileName() { return std::string(TALVIK_APP_ID) + ".desktop"; }

std::optional<std::string> execArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    bool quote = argument.empty();
    for (const char c : argument) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        if (kReserved.find(c) != std::string_view::npos) quote = true;
    }
    std::string out;
    if (quote) out += '"';
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            // The Exec rule's escape, then the key file's: \ is written \\.
            out += "\\\\";
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        } else {
            out += c;
        }
    }
    if (quote) out += '"';
    return out;
}

std::string autostartEntry(const std::string& execCommand, int foldersMade) {
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Talvik\n"
        "Comment=Two-way text pager for the local network\n"
        // In the background: the station listens from login on, and its
        // window waits for the first page.
        "Exec=" + execCommand + " --background\n"
        "Icon=" TALVIK_APP_ID "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (foldersMade > 0) entry += std::string(kFoldersKey) + std::to_string(foldersMade) + "\n";
    return entry;
}

int runAutostart(bool on, const Environment& env, const std::string& execCommand,
                 const Streams& streams) {
    const std::optional<fs::path> folder = autostartFolder(env);
    if (!folder) {
        writeLine(streams.err, base::tr("talvik: no home folder for the autostart entry (set HOME)"));
        return 1;
    }
    const fs::path entry = *folder / autostartFileName();
    if (on) {
        // An entry already there keeps its note of the folders made for it.
        const int made = makeFolders(*folder);
        if (made < 0 ||
            !writeEntry(entry, autostartEntry(execCommand, std::max(made, foldersNoted(entry))))) {
            writeLine(streams.err,
                      base::tr("talvik: cannot write %s: %s", {shown(entry), std::strerror(errno)}));
            return 1;
        }
        writeLine(streams.out, base::tr("Talvik starts at login: %s", {shown(entry)}));
        return 0;
    }
    const int made = foldersNoted(entry);
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
        writeLine(streams.err,
                  base::tr("talvik: cannot remove %s: %s", {shown(entry), std::strerror(errno)}));
        return 1;
    }
    // Only folders this program made, and only when nothing else is in them.
    fs::path p = *folder;
    for (int i = 0; i < made && ::rmdir(p.c_str()) == 0; ++i) p = p.parent_path();
    writeLine(streams.out, base::tr("Talvik no longer starts at login"));
    return 0;
}

std::optional<std::string> transientPlaceOf(const fs::path& program) {
    for (const std::string_view temporary : {"/tmp/", "/var/tmp/", "/dev/shm/"}) {
        if (program.string().starts_with(temporary)) return N_("in a temporary folder");
    }
    std::error_code error;
    for (fs::path p = program.parent_path(); !p.empty() && p != p.root_path();
         p = p.parent_path()) {
        if (fs::exists(p / "CMakeCache.txt", error)) return N_("in a build tree");
    }
    return std::nullopt;
}

std::optional<std::string> thisProgramForExec() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::string(kProgramName);
    if (const char* path = std::getenv("PATH")) {
        std::string_view dirs = path;
        while (!dirs.empty()) {
            const std::size_t colon = dirs.find(':');
            const std::string_view dir = dirs.substr(0, colon);
            dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
            if (dir.empty() || dir.front() != '/') continue;
            const fs::path candidate = fs::path(dir) / kProgramName;
            if (!isExecutableFile(candidate)) continue;
            // The first match is what the session would start.
            if (fs::equivalent(candidate, self, error)) return std::string(kProgramName);
            break;
        }
    }
    return execArgument(self.string());
}

}  // namespace talvik::cli
