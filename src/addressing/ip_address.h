// An IP address held as its bytes: 4 for IPv4, 16 for IPv6 (IPv4-mapped
// included). Absence is std::optional's job, not a special value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvik::addressing {

class IpAddress {
public:
    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    static IpAddress v4(std::uint32_t hostOrder);
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);
    // Any length from 0 to 16 bytes; callers pass 4 or 16.
    static IpAddress fromBytes(const std::uint8_t* bytes, std::size_t size);

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    // The four IPv4 bytes of a 4-byte or an IPv4-mapped 16-byte address.
    std::optional<std::array<std::uint8_t, 4>> ipv4Form() const;
    bool isLoopbackV4() const;  // 127.0.0.0/8, plain or mapped

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
    std::size_t size_ = 0;
};

// Strict parse: dotted IPv4 (four parts 0..255, no leading zeros, nothing
// around them) or standard IPv6 text, with or without a dotted IPv4 tail,
// without a zone. Anything else gives no address.
std::optional<IpAddress> parseIpAddress(std::string_view text);

// Standard text: dotted decimal for IPv4 and IPv4-mapped addresses, the
// compressed lower-case form for other IPv6 addresses, "" for other sizes.
// An address of the old IPv4-compatible block (::/96, all but :: and ::1)
// keeps its dotted tail, "::1.2.3.4", as the C library and the system's
// tools write it.
std::string ipToText(const IpAddress& address);

}  // namespace talvik::addressing
