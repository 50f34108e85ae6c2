// Capcodes: an address's four bytes read as one number and written like a
// phone number, and what the user types as a destination turned back into an
// address.
#include "addressing/capcode.h"

#include <cstdint>
#include <cstdio>

namespace talvik::addressing {

namespace {

constexpr std::uint64_t kMaxCapcode = 0xffffffffu;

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
    // Bytes of a multi-byte UTF-8 character are never ASCII digits, so a
    // byte scan skips such characters whole, valid or not.
    for (const char c : text) {
        if (c < '0' || c > '9') continue;
        anyDigit = true;
        if (number <= kMaxCapcode) number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (!anyDigit) return {};
    if (number > kMaxCapcode) return std::string(text);
    return ipToText(IpAddress::v4(static_cast<std::uint32_t>(number)));
}

}  // namespace talvik::addressing
