// Text that arrived from the network, made safe to show. The bytes are any
// bytes: invalid UTF-8, NUL, control characters, markup.
#pragma once

#include <string>
#include <string_view>

namespace talvik::link {

// For the screen: valid UTF-8, each invalid sequence shown as U+FFFD, each
// control character as its visible symbol (U+2400 block) and each character
// that changes text direction by name ("[U+202E]"), so one line stays one
// line, nothing reorders the text around it, and nothing is dropped silently.
std::string displayText(std::string_view bytes);

// For a notification body: valid UTF-8 (invalid sequences become U+FFFD),
// NUL dropped, characters that change text direction replaced by U+FFFD, and
// markup escaped so servers that parse body markup show the literal text.
std::string notificationBody(std::string_view bytes);

// For a notification title, which servers never parse as markup: valid UTF-8
// (invalid sequences become U+FFFD) with NUL dropped, as D-Bus requires, and
// characters that change text direction replaced by U+FFFD.
std::string notificationTitle(std::string_view bytes);

}  // namespace talvik::link
