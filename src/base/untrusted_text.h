// Text that arrived from the network, made safe to show. The bytes are any
// bytes: invalid UTF-8, NUL, control characters, markup.
#pragma once

#include <string>
#include <string_view>

namespace talvik::base {

// For the screen: valid UTF-8, each invalid sequence shown as U+FFFD, each
// C0 control character as its visible symbol (U+2400 block), and each
// character that changes text direction or breaks a line (C1 controls such
// as U+0085, U+2028, U+2029) by name ("[U+202E]"), so one line stays one
// line, nothing reorders the text around it, and nothing is dropped silently.
std::string displayText(std::string_view bytes);

// The characters that change the direction of the text around them (the
// embeddings, overrides, isolates and marks): never passed through as they
// are, since they could reorder what is shown and so spoof a message.
bool isBidiControl(char32_t codePoint);

// How a notification server reads a text: literally (every title, and the
// body on a server without the "body-markup" capability) or as markup.
enum class ServerReads : bool { text, markup };

// For a notification's title or body: valid UTF-8 (invalid sequences become
// U+FFFD) with NUL dropped, as D-Bus requires, characters that change text
// direction replaced by U+FFFD and those that break a line named, as on
// screen. Where the server reads markup, & < and >
// are escaped, and nothing else: GNOME Shell, for one, accepts only a few
// named entities, so anything more would reach the user as written.
std::string notificationText(std::string_view bytes, ServerReads reads = ServerReads::text);

}  // namespace talvik::base
