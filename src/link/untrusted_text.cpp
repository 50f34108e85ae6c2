// Text from the network made safe to show on screen and in notifications.
// One UTF-8 decoder serves all three: each maximal ill-formed subpart becomes
// one U+FFFD, the practice Unicode recommends, so a cut character costs one
// replacement and never swallows the byte after it.
#include "link/untrusted_text.h"

#include <cstdint>

namespace talvik::link {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Length of the well-formed sequence at the start of s (1 to 4), or 0 when
// it is ill-formed; then *skip is the length of its maximal subpart (>= 1).
std::size_t sequenceLength(std::string_view s, std::size_t* skip) {
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (inRange(lead, 0xC2, 0xDF)) {
        need = 2;
    } else if (lead == 0xE0) {
        need = 3, lo = 0xA0;  // no overlongs
    } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
        need = 3;
    } else if (lead == 0xED) {
        need = 3, hi = 0x9F;  // no surrogates
    } else if (lead == 0xF0) {
        need = 4, lo = 0x90;  // no overlongs
    } else if (inRange(lead, 0xF1, 0xF3)) {
        need = 4;
    } else if (lead == 0xF4) {
        need = 4, hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *skip = 1;  // a stray continuation byte, C0, C1 or F5..FF
        return 0;
    }
    std::size_t i = 1;
    for (; i < need && i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (i == 1 ? !inRange(c, lo, hi) : !inRange(c, 0x80, 0xBF)) break;
    }
    if (i == need) return need;
    *skip = i;
    return 0;
}

// Calls onChar(sequence) for each well-formed character and onInvalid() for
// each maximal ill-formed subpart, in order.
template <class OnChar, class OnInvalid>
void scanUtf8(std::string_view bytes, OnChar onChar, OnInvalid onInvalid) {
    while (!bytes.empty()) {
        std::size_t skip = 0;
        const std::size_t n = sequenceLength(bytes, &skip);
        if (n > 0) {
            onChar(bytes.substr(0, n));
            bytes.remove_prefix(n);
        } else {
            onInvalid();
            bytes.remove_prefix(skip);
        }
    }
}

// The code point of a well-formed sequence of 1 to 4 bytes.
char32_t codePointOf(std::string_view ch) {
    const auto lead = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 1) return lead;
    char32_t cp = lead & (0x7F >> ch.size());
    for (std::size_t i = 1; i < ch.size(); ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3F);
    }
    return cp;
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

// On screen a direction control is named instead, as "[U+202E]": it stays
// visible, like the pictures of the other controls, and reorders nothing.
void appendBidiName(std::string& out, char32_t cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "[U+";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    out += ']';
}

void appendControlPicture(std::string& out, unsigned char c) {
    // U+2400..U+241F picture C0 controls in order; U+2421 pictures DEL.
    const unsigned code = c == 0x7F ? 0x2421u : 0x2400u + c;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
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
            } else if (const char32_t cp = codePointOf(ch); isBidiControl(cp)) {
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
            if (isBidiControl(codePointOf(ch))) {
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
            if (isBidiControl(codePointOf(ch))) {
                out += kReplacement;
            } else if (ch[0] != '\0') {
                out += ch;
            }
        },
        [&] { out += kReplacement; });
    return out;
}

}  // namespace talvik::link
