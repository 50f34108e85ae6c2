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
            if (ch[0] != '\0') out += ch;
        },
        [&] { out += kReplacement; });
    return out;
}

}  // namespace talvik::link
