// Capcodes: an address's four bytes read as one number and written like a
// phone number, and what the user types as a destination turned back into an
// address.
#include "addressing/capcode.h"

#include <cstdint>
#include <cstdio>

namespace talvik::addressing {

namespace {

constexpr std::uint64_t kMaxCapcode = 0xffffffffu;

// Length of the UTF-8 character that starts at text[pos]: a well-formed
// multi-byte character is taken whole; a stray or malformed byte counts as
// one character of its own, so the walk always moves on and never reads past
// the end.
std::size_t utf8Length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xbf;
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 1;
    }
    if (pos + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + i]);
        const bool inRange = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xbf);
        if (!inRange) return 1;
    }
    return length;
}

}  // namespace

std::string ipToPhoneNumber(const std::optional<IpAddress>& address) {
    if (!address) return "UNKNOWN";
    const IpAddress& ip = *address;
    std::array<std::uint8_t, 4> bytes;
    if (const auto v4 = ip.ipv4Form()) {
        bytes = *v4;
    } else if (ip.size() == 16) {
        bytes = {ip[12], ip[13], ip[14], ip[15]};
    } else {
        return "UNKNOWN";  // no caller passes other lengths; there is no number to show
    }
    const std::uint32_t n = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                            std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(n));
    std::string capcode = "(";
    capcode.append(digits, 3);
    capcode += ") ";
    capcode.append(digits + 3, 3);
    capcode += '-';
    capcode.append(digits + 6, 4);
    return capcode;
}

std::string resolveTarget(std::string_view text) {
    if (parseIpAddress(text)) return std::string(text);

    bool anyDigit = false;
    std::uint64_t number = 0;  // stops growing once it is past 32 bits
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8Length(text, pos);
        if (length == 1 && text[pos] >= '0' && text[pos] <= '9') {
            anyDigit = true;
            if (number <= kMaxCapcode)
                number = number * 10 + static_cast<unsigned>(text[pos] - '0');
        }
        pos += length;
    }
    if (!anyDigit) return {};
    if (number > kMaxCapcode) return std::string(text);
    return ipToText(IpAddress::v4(static_cast<std::uint32_t>(number)));
}

}  // namespace talvik::addressing
