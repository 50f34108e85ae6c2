// The frequency list offered by the TUNING selector, built from the system's
// interfaces, and the station's own address found with a route probe.
#include "addressing/frequencies.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/unique_fd.h"

#ifndef TALVIK_ROUTE_PROBE
#error "TALVIK_ROUTE_PROBE names the public address the route probe connects to"
#endif

namespace talvik::addressing {

namespace {

// getifaddrs hands back one list that getInterfaceList must not outlive.
struct IfaddrsList {
    // Stays null until getifaddrs succeeds, so a failed call leaves the destructor nothing to
    // free.
    ifaddrs* head = nullptr;
    IfaddrsList() = default;
    // Copying is deleted because two owners of one head would free the same list twice.
    IfaddrsList(const IfaddrsList&) = delete;
    IfaddrsList& operator=(const IfaddrsList&) = delete;
    ~IfaddrsList() {
        if (head) ::freeifaddrs(head);
    }
};

std::optional<IpAddress> addressOf(const sockaddr* sa) {
    if (!sa) return std::nullopt;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        return IpAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(&in->sin_addr), 4);
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        return IpAddress::fromBytes(in6->sin6_addr.s6_addr, 16);
    }
    return std::nullopt;
}

// An IPv4 alias appears under its label ("eth0:1"); its interface is the part
// before the colon.
unsigned indexOfName(const char* name) {
    // The full name is tried first and cut at the colon only if the system doesn't know it; 0
    // means neither lookup found an interface.
    if (const unsigned index = ::if_nametoindex(name)) return index;
    const char* colon = std::strchr(name, ':');
    if (!colon) return 0;
    return ::if_nametoindex(std::string(name, colon).c_str());
}

// Keeps the index beside the info, which has no field for it, for grouping entries and for the
// final sort.
struct Collected {
    unsigned index;
    InterfaceInfo info;
};

}  // namespace

std::optional<std::vector<InterfaceInfo>> systemInterfaces() {
    IfaddrsList list;
    if (::getifaddrs(&list.head) != 0) return std::nullopt;

    std::vector<Collected> found;
    // The returned reference points into found, and a later push_back may move the elements, so it
    // must be used before the next entryFor call.
    auto entryFor = [&found](unsigned index, const char* name) -> InterfaceInfo& {
        // Index 0 means the interface went away while we looked; keep it by name.
        auto it = std::find_if(found.begin(), found.end(), [&](const Collected& c) {
            // With index 0 the name is compared against entries of any index, so a late address of
            // a vanished eth0 still joins the eth0 already collected.
            return index != 0 ? c.index == index : c.info.name == name;
        });
        if (it == found.end()) {
            // The address list starts present but empty, which lets the loop below dereference it
            // unchecked.
            found.push_back({index, {name, std::vector<IpAddress>{}}});
            return found.back().info;
        }
        return it->info;
    };

    for (const ifaddrs* ifa = list.head; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name) continue;
        if (ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_PACKET) {
            // The link entry carries the interface's own name and index.
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            InterfaceInfo& info = entryFor(static_cast<unsigned>(ll->sll_ifindex), ifa->ifa_name);
            // Replaces an alias label such as "eth0:1" if an address entry created this interface
            // before its link entry came.
            info.name = ifa->ifa_name;
            continue;
        }
        const auto address = addressOf(ifa->ifa_addr);
        const unsigned index = indexOfName(ifa->ifa_name);
        // Runs even without a usable address, so such an interface is still reported, with an
        // empty list.
        InterfaceInfo& info = entryFor(index, ifa->ifa_name);
        if (address) info.addresses->push_back(*address);
    }

    // Interface index order; each interface keeps its addresses as listed.
    // Interfaces that vanished mid-listing (index 0) go last.
    std::stable_sort(found.begin(), found.end(), [](const Collected& a, const Collected& b) {
        // Index 0 compares as the largest unsigned value: 3, 0, 1 sorts to 1, 3, 0.
        return (a.index == 0 ? ~0u : a.index) < (b.index == 0 ? ~0u : b.index);
    });
    std::vector<InterfaceInfo> interfaces;
    interfaces.reserve(found.size());
    for (Collected& c : found) interfaces.push_back(std::move(c.info));
    return interfaces;
}

std::vector<std::string> getInterfaceList(const InterfaceSource& source) {
    std::vector<std::string> list{std::string(kAllChannels)};
    // Calling an empty std::function would throw, so an empty source counts as a failed listing
    // and leaves just the all-channels entry.
    const auto interfaces = source ? source() : std::nullopt;
    if (!interfaces) return list;
    for (const InterfaceInfo& interface : *interfaces) {
        if (!interface.addresses) continue;
        for (const IpAddress& address : *interface.addresses) {
            if (!address.ipv4Form()) continue;
            const std::string text = ipToText(address);
            std::string label = interface.name;
            if (text.starts_with("100.")) label = "TAILSCALE";
            if (address.isLoopbackV4()) label = "LOOP";
            list.push_back(text + " (" + label + ")");
        }
    }
    return list;
}

std::optional<IpAddress> getOutboundIP() { return getOutboundIP(TALVIK_ROUTE_PROBE); }

std::optional<IpAddress> getOutboundIP(std::string_view probeAddress) {
    const auto loopback = IpAddress::v4(127, 0, 0, 1);
    const auto probe = parseIpAddress(probeAddress);
    if (!probe) return loopback;

    // Large and aligned enough for either family; zeroing also leaves the IPv6 flow and scope
    // fields at 0.
    sockaddr_storage destination{};
    socklen_t destinationSize;
    // parseIpAddress yields 4 or 16 bytes, so the other branch is IPv6.
    if (probe->size() == 4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&destination);
        in->sin_family = AF_INET;
        in->sin_port = htons(80);
        std::memcpy(&in->sin_addr, probe->data(), 4);
        destinationSize = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&destination);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(80);
        std::memcpy(in6->sin6_addr.s6_addr, probe->data(), 16);
        destinationSize = sizeof(sockaddr_in6);
    }

    // Connecting a UDP socket only picks the route and the local address.
    const base::UniqueFd sock(::socket(destination.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return loopback;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&destination), destinationSize) !=
        0) {
        return loopback;
    }
    sockaddr_storage local{};
    // In and out: getsockname reads the buffer's capacity here before writing the real length.
    socklen_t localSize = sizeof local;
    // From here on a failure gives none instead of loopback, since a route was found but its local
    // address can't be told.
    if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        return std::nullopt;
    }
    const auto address = addressOf(reinterpret_cast<const sockaddr*>(&local));
    if (!address) return std::nullopt;
    // Reduces a mapped local address to its four bytes, so a routed result has size 4.
    const auto v4 = address->ipv4Form();
    if (!v4) return std::nullopt;
    return IpAddress::v4((*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
}

// Without a blank, find returns npos and the whole entry comes back, so a bare address passes
// unchanged.
std::string entryAddress(std::string_view entry) {
    return std::string(entry.substr(0, entry.find(' ')));
}

}  // namespace talvik::addressing
