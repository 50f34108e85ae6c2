// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "addressing/capcode.h"
#include "addressing/frequencies.h"

namespace talvik::addressing {
IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[] = {a, b, c, d};
    return fromBytes(bytes, 4);
}
IpAddress IpAddress::fromBytes(const std::uint8_t* bytes, std::size_t size) {
    IpAddress ip;
    // Caps the size at the 16 bytes the array holds: a size of 20 keeps the first 16, and the loop
    // never writes past the end.
    ip.size_ = size > 16 ? 16 : size;
    for (std::size_t i = 0; i < ip.size_; ++i) ip.bytes_[i] = bytes[i];
    return ip;
}
std::optional<IpAddress> parseIpAddress(std::string_view) { return std::nullopt; }
std::string ipToText(const IpAddress&) { return {}; }
std::string ipToPhoneNumber(const std::optional<IpAddress>&) { return "UNKNOWN"; }
std::string resolveTarget(std::string_view) { return {}; }
// None reads as a failed listing, which differs from a present but empty list.
std::optional<std::vector<InterfaceInfo>> systemInterfaces() { return std::nullopt; }
// Keeps the all-channels entry first, so a caller always finds at least one.
std::vector<std::string> getInterfaceList(const InterfaceSource&) { return {std::string(kAllChannels)}; }
// Loopback is also the documented answer when there is no route.
std::optional<IpAddress> getOutboundIP() { return IpAddress::v4(127, 0, 0, 1); }
std::optional<IpAddress> getOutboundIP(std::string_view) { return IpAddress::v4(127, 0, 0, 1); }
}  // namespace talvik::addressing
