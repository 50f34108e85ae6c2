// The frequency list (local IPv4 addresses the receiver can listen on) and
// the station's own outward-facing address.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addressing/ip_address.h"

namespace talvik::addressing {

inline constexpr std::string_view kAllChannels = "0.0.0.0 (ALL CHANNELS)";

// One network interface as the system reports it. addresses is absent when
// the system could not list this interface's addresses.
struct InterfaceInfo {
    std::string name;
    std::optional<std::vector<IpAddress>> addresses;
};

// The system's interfaces in index order; absent when listing them failed.
using InterfaceSource = std::function<std::optional<std::vector<InterfaceInfo>>()>;
std::optional<std::vector<InterfaceInfo>> systemInterfaces();

// The address part of a frequency entry: everything before its first blank.
std::string entryAddress(std::string_view entry);

// "0.0.0.0 (ALL CHANNELS)" first, then "<dotted> (<label>)" per IPv4 address.
std::vector<std::string> getInterfaceList(const InterfaceSource& source = systemInterfaces);

// The local address of the route towards probeAddress (a UDP connect sends
// nothing); 127.0.0.1 when there is no route; none when the local address
// has no IPv4 form. The default probe is a build constant.
std::optional<IpAddress> getOutboundIP();
std::optional<IpAddress> getOutboundIP(std::string_view probeAddress);

}  // namespace talvik::addressing
