// Helpers for the command line's tests: a command's three standard streams
// as in-memory files, and a private temporary folder.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/loopback.h"
#include "cli/cli.h"
#include "cli/streams.h"
#include "base/unique_fd.h"

namespace talvik::cli::test {

// Standard input holding the given bytes; output and errors kept to read back.
class Captured {
public:
    explicit Captured(std::string_view input = {})
        : in_(::memfd_create("in", MFD_CLOEXEC)),
          out_(::memfd_create("out", MFD_CLOEXEC)),
          err_(::memfd_create("err", MFD_CLOEXEC)) {
        writeAll(in_.get(), input);
        ::lseek(in_.get(), 0, SEEK_SET);
    }
    Streams streams() const { return {in_.get(), out_.get(), err_.get()}; }
    std::string out() const { return contents(out_.get()); }
    std::string err() const { return contents(err_.get()); }

private:
    static std::string contents(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n = 0;
        off_t at = 0;
        while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }
    base::UniqueFd in_, out_, err_;
};

// Runs the command line with these arguments and environment.
// Pages use this process's test port, never the program's.
inline int runWith(const std::vector<std::string_view>& args, const Environment& env,
                   const Captured& io) {
    Environment onTestPort = env;
    onTestPort.port = link::test::testPort();
    return run(args, onTestPort, io.streams());
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvik-cli-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace talvik::cli::test
