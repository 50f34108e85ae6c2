// IP address values: construction, the IPv4 form, strict parsing of typed
// text and the standard text form that the program shows.
#include "addressing/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace talvik::addressing {

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Longest IPv6 text, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
constexpr std::size_t kMaxIpv6Text = 45;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Dotted decimal exactly: four parts 0..255, each "0" or without leading
// zeros, nothing else. Written here rather than left to the C library so the
// rule does not depend on which one the program is linked with.
std::optional<IpAddress> parseIpv4(std::string_view text) {
    std::uint8_t bytes[4];
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        while (pos < text.size() && isDigit(text[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t length = pos - start;
        if (length == 0 || value > 255) return std::nullopt;
        if (length > 1 && text[start] == '0') return std::nullopt;
        bytes[part] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return IpAddress::fromBytes(bytes, 4);
}

// inet_pton's IPv6 grammar is the standard one (hex groups of at most four
// digits, one "::", an optional strict dotted tail, no zone, no blanks). It
// reads a C string, so texts with a NUL or of impossible length never reach it.
std::optional<IpAddress> parseIpv6(std::string_view text) {
    if (text.empty() || text.size() > kMaxIpv6Text) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string terminated(text);
    std::uint8_t bytes[16];
    if (::inet_pton(AF_INET6, terminated.c_str(), bytes) != 1) return std::nullopt;
    return IpAddress::fromBytes(bytes, 16);
}

std::string dotted(const std::array<std::uint8_t, 4>& b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// Lower-case hex groups without leading zeros, the longest run of two or
// more zero groups (the first of equal runs) written as "::".
std::string ipv6Text(const IpAddress& address) {
    std::uint16_t groups[8];
    for (int i = 0; i < 8; ++i) {
        groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
    }
    int bestStart = -1;
    int bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0) ++end;
        if (end - i > bestLength) {
            bestStart = i;
            bestLength = end - i;
        }
        i = end;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text += "::";
            i += bestLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') text += ':';
        char group[5];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

}  // namespace

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[] = {a, b, c, d};
    return fromBytes(bytes, 4);
}

IpAddress IpAddress::v4(std::uint32_t hostOrder) {
    return v4(static_cast<std::uint8_t>(hostOrder >> 24),
              static_cast<std::uint8_t>(hostOrder >> 16), static_cast<std::uint8_t>(hostOrder >> 8),
              static_cast<std::uint8_t>(hostOrder));
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes) {
    return fromBytes(bytes.data(), bytes.size());
}

IpAddress IpAddress::fromBytes(const std::uint8_t* bytes, std::size_t size) {
    IpAddress ip;
    ip.size_ = std::min<std::size_t>(size, ip.bytes_.size());
    std::copy_n(bytes, ip.size_, ip.bytes_.begin());
    return ip;
}

std::optional<std::array<std::uint8_t, 4>> IpAddress::ipv4Form() const {
    if (size_ == 4) return std::array<std::uint8_t, 4>{bytes_[0], bytes_[1], bytes_[2], bytes_[3]};
    if (size_ == 16 &&
        std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), bytes_.begin())) {
        return std::array<std::uint8_t, 4>{bytes_[12], bytes_[13], bytes_[14], bytes_[15]};
    }
    return std::nullopt;
}

bool IpAddress::isLoopbackV4() const {
    const auto v4 = ipv4Form();
    return v4 && (*v4)[0] == 127;
}

std::optional<IpAddress> parseIpAddress(std::string_view text) {
    if (text.find(':') != std::string_view::npos) return parseIpv6(text);
    return parseIpv4(text);
}

std::string ipToText(const IpAddress& address) {
    if (const auto v4 = address.ipv4Form()) return dotted(*v4);
    if (address.size() == 16) return ipv6Text(address);
    return {};
}

}  // namespace talvik::addressing
