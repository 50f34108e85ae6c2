// Whole reads and writes on a descriptor, going on after interruptions and
// short transfers: the program's one loop of each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvik::base {

// Writes all of text. False on an error (errno tells which).
bool writeAll(int fd, std::string_view text);

// What readAll read: the bytes up to the end of input, or up to the first
// read that took the text past limit (tooLong then, and the text is cut
// there), or up to an error (error is its errno, 0 otherwise).
struct ReadResult {
    std::string text;
    bool tooLong = false;
    int error = 0;
};

// Reads to the end of input, but never keeps more than limit bytes plus one
// read's worth, so an endless input cannot fill memory.
ReadResult readAll(int fd, std::size_t limit);

}  // namespace talvik::base
