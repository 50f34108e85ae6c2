/*
 * Loops over write and read on a descriptor the caller keeps open and owns; no state survives
 * between calls.
 */
#include "base/io.h"

#include <unistd.h>

#include <cerrno>

namespace talvik::base {

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero ends the loop too, since retrying without progress could spin forever.
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

ReadResult readAll(int fd, std::size_t limit) {
    ReadResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0) return result;
        result.text.append(buffer, static_cast<std::size_t>(n));
        // Checked after the append: with limit 5000, two full reads leave 8192 bytes and set
        // tooLong, while exactly 5000 bytes pass.
        if (result.text.size() > limit) {
            result.tooLong = true;
            return result;
        }
    }
}

}  // namespace talvik::base
