// The three standard descriptors of a command, replaceable in tests, and
// whole writes to them.
#pragma once

#include <string_view>

#include "base/io.h"

namespace talvik::cli {

struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
};

using base::writeAll;

// text and a newline, for the status and error lines of standard error.
inline bool writeLine(int fd, std::string_view text) {
    return writeAll(fd, text) && writeAll(fd, "\n");
}

}  // namespace talvik::cli
