// IP address values: construction, the IPv4 form, and the C library's
// parser and printer for the standard text forms.
#include "addressing/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace talvik::addressing {

namespace {

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Longest address text, "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
constexpr std::size_t kMaxAddressText = INET6_ADDRSTRLEN - 1;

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

// inet_pton takes exactly the standard forms: four dotted parts of 0 to 255
// without leading zeros, and the IPv6 grammar (hex groups of at most four
// digits, one "::", an optional dotted tail held to the same rule) with no
// zone, brackets or blanks. It reads a C string, so a text with a NUL or
// longer than any address never reaches it.
std::optional<IpAddress> parseIpAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddressText) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    char terminated[kMaxAddressText + 1];
    text.copy(terminated, text.size());
    terminated[text.size()] = '\0';
    const bool v6 = text.find(':') != std::string_view::npos;
    std::uint8_t bytes[16];
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, terminated, bytes) != 1) return std::nullopt;
    return IpAddress::fromBytes(bytes, v6 ? 16 : 4);
}

std::string ipToText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN];
    const char* written = nullptr;
    if (const auto v4 = address.ipv4Form()) {
        written = ::inet_ntop(AF_INET, v4->data(), text, sizeof text);
    } else if (address.size() == 16) {
        written = ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
    }
    return written ? std::string(written) : std::string();
}

}  // namespace talvik::addressing
