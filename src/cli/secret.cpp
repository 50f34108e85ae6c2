#include "cli/secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/translation.h"
#include "base/io.h"
#include "base/unique_fd.h"
#include "base/untrusted_text.h"

namespace talvik::cli {
namespace {

// A secret longer than a datagram could never frame a page.
constexpr std::size_t kMaxSecretFile = link::RX_BUFFER_SIZE + 2;  // and "\r\n"

SecretRefused refused(const std::string& path, const std::string& why) {
    return {base::tr("talvik: secret file '%s' %s", {base::displayText(path), why})};
}

}  // namespace

std::variant<std::string, SecretRefused> readSecretFile(const std::string& path) {
    // Checked on the opened file, so the file checked is the file read.
    // Opened without waiting: a FIFO with no writer would block open for ever.
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return refused(path, base::tr("cannot be opened: %s", {std::strerror(errno)}));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        return refused(path, base::tr("cannot be read: %s", {std::strerror(errno)}));
    }
    if (!S_ISREG(st.st_mode)) {  // a FIFO, a device or a pipe could keep us waiting
        return refused(path, base::tr("is not a regular file"));
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return refused(path, base::tr("is open to others (mode %s); make it private with: "
                                      "chmod 600 FILE",
                                      {mode}));
    }
    base::ReadResult read = base::readAll(fd.get(), kMaxSecretFile);
    if (read.error != 0) {
        return refused(path, base::tr("cannot be read: %s", {std::strerror(read.error)}));
    }
    if (read.tooLong) return refused(path, base::tr("is too long for a secret"));
    std::string content = std::move(read.text);
    if (content.ends_with('\n')) {
        content.pop_back();
        if (content.ends_with('\r')) content.pop_back();  // written on another system
    }
    if (content.find('\n') != std::string::npos) return refused(path, base::tr("holds more than one line"));
    if (content.empty()) return refused(path, base::tr("is empty"));
    return content;
}

std::optional<std::filesystem::path> userSecretFile(const Environment& env) {
    const std::optional<std::filesystem::path> config = configFolder(env);
    if (!config) return std::nullopt;
    return *config / "talvik" / "secret";
}

std::variant<std::string, SecretRefused> startingSecret(const Environment& env) {
    if (env.secret && !env.secret->empty()) return *env.secret;
    const std::optional<std::filesystem::path> file = userSecretFile(env);
    std::error_code error;
    // No file is no secret; a file that is there obeys every rule.
    if (!file || !std::filesystem::exists(std::filesystem::symlink_status(*file, error))) {
        return std::string();
    }
    return readSecretFile(file->string());
}

std::variant<link::Squelch, SecretRefused> resolveSquelch(const SquelchOptions& options,
                                                          const Environment& env) {
    if (options.noSquelch) return link::Squelch{.enabled = false, .secret = {}};
    if (options.secretFile) {
        auto secret = readSecretFile(*options.secretFile);
        if (auto* error = std::get_if<SecretRefused>(&secret)) return *error;
        return link::Squelch{.enabled = true, .secret = std::move(std::get<std::string>(secret))};
    }
    auto secret = startingSecret(env);
    if (auto* error = std::get_if<SecretRefused>(&secret)) return *error;
    return link::Squelch{.enabled = true, .secret = std::move(std::get<std::string>(secret))};
}

}  // namespace talvik::cli
