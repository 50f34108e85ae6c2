// Text from the network made safe to show on screen and in notifications.
// All three decode with the program's UTF-8 decoder: each maximal ill-formed
// subpart becomes one U+FFFD.
#include "link/untrusted_text.h"

#include "link/utf8.h"

namespace talvik::link {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void appendControlPicture(std::string& out, unsigned char c) {
    // U+2400..U+241F picture C0 controls in order; U+2421 pictures DEL.
    appendUtf8(out, c == 0x7F ? 0x2421u : 0x2400u + c);
}

// The characters that change the direction of the text around them: the
// embeddings and overrides (U+202A-U+202E), the isolates (U+2066-U+2069)
// and the marks (U+200E, U+200F, U+061C). In a page they could reorder
// what the window or a notification shows, and so spoof a message, so they
// never pass through as they are.
bool isBidiControl(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

bool isBidiControl(std::string_view ch) { return isBidiControl(decodeUtf8(ch).codePoint); }

// On screen a direction control is named instead, as "[U+202E]": it stays
// visible, like the pictures of the other controls, and reorders nothing.
void appendBidiName(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "[U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    out += ']';
}

}  // namespace

std::string displayText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    scanUtf8(
        bytes,
        [&](std::string_view ch) {
            const auto c = static_cast<unsigned char>(ch[0]);
            if (ch.size() == 1 && (c < 0x20 || c == 0x7F)) {
                appendControlPicture(out, c);
            } else if (const char32_t cp = decodeUtf8(ch).codePoint; isBidiControl(cp)) {
                appendBidiName(out, cp);
            } else {
                out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

std::string notificationBody(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    scanUtf8(
        bytes,
        [&](std::string_view ch) {
            if (isBidiControl(ch)) {
                out += kReplacement;  // seen, but harmless
                return;
            }
            switch (ch[0]) {
                case '\0':
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

std::string notificationTitle(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    scanUtf8(
        bytes,
        [&](std::string_view ch) {
            if (isBidiControl(ch)) {
                out += kReplacement;
            } else if (ch[0] != '\0') {
                out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

}  // namespace talvik::link
