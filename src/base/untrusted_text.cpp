// Text from the network made safe to show on screen and in notifications.
// One walk over the text serves both: it decodes with the program's UTF-8
// decoder, so each maximal ill-formed subpart becomes one U+FFFD.
#include "base/untrusted_text.h"

#include "base/utf8.h"

namespace talvik::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The characters that change the direction of the text around them: the
// embeddings and overrides (U+202A-U+202E), the isolates (U+2066-U+2069)
// and the marks (U+200E, U+200F, U+061C). In a page they could reorder
// what the window or a notification shows, and so spoof a message, so they
// never pass through as they are.
}  // namespace

bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

namespace {

// The characters that break a line without being a C0 control: the C1
// controls (U+0085 NEL among them; some terminals obey others like ESC) and
// the line and paragraph separators. A page of them could stretch the
// window or fake a second line, such as a status text, under the message.
bool isLineBreaking(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// A character shown by name, as "[U+202E]": it stays visible, like the
// pictures of the C0 controls, and neither reorders nor breaks anything.
void appendCodeName(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "[U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    out += ']';
}

// The escapes a notification body needs where the server reads markup;
// nullptr for a byte that goes as it is.
const char* markupEntity(unsigned char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        default:
            return nullptr;
    }
}

enum class Target { screen, notificationText, notificationMarkup };

std::string cleaned(std::string_view bytes, Target target) {
    std::string out;
    out.reserve(bytes.size());
    scanUtf8(
        bytes,
        [&](std::string_view ch) {
            const auto c = static_cast<unsigned char>(ch[0]);
            const char32_t cp = decodeUtf8(ch).codePoint;
            if (isBidiControl(cp)) {
                if (target == Target::screen) {
                    appendCodeName(out, cp);
                } else {
                    out += kReplacement;  // seen, but harmless
                }
            } else if (isLineBreaking(cp)) {
                appendCodeName(out, cp);  // the same in the window and the bubble
            } else if (target == Target::screen && ch.size() == 1 && (c < 0x20 || c == 0x7F)) {
                // U+2400..U+241F picture C0 controls in order; U+2421 pictures DEL.
                appendUtf8(out, c == 0x7F ? 0x2421u : 0x2400u + c);
            } else if (c == '\0') {
                // D-Bus strings end at NUL.
            } else if (const char* entity =
                           target == Target::notificationMarkup ? markupEntity(c) : nullptr) {
                out += entity;
            } else {
                out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

}  // namespace

std::string displayText(std::string_view bytes) { return cleaned(bytes, Target::screen); }

std::string notificationText(std::string_view bytes, ServerReads reads) {
    return cleaned(bytes, reads == ServerReads::markup ? Target::notificationMarkup
                                                       : Target::notificationText);
}

}  // namespace talvik::base
