// The one binder of port 7777.
#include "link/listen_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "addressing/ip_address.h"
#include "link/datagram.h"

namespace talvik::link {

namespace {

using base::UniqueFd;

UniqueFd udpSocket(int family) {
    return UniqueFd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
}

// Takes ownership of fd, so a failed bind closes it on return; on success it moves into the
// result.
template <class Address>
ListenSocket bound(UniqueFd fd, const Address& address) {
    if (!fd) return {UniqueFd(), BindError::other, errno};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Copied at once, so the chosen BindError and the reported cause describe the same
        // failure.
        const int cause = errno;
        const BindError error = cause == EADDRINUSE      ? BindError::busy
                                : cause == EADDRNOTAVAIL ? BindError::notLocal
                                                         : BindError::other;
        return {UniqueFd(), error, cause};
    }
    return {std::move(fd), BindError::none};
}

ListenSocket bindAllAddresses(std::uint16_t port) {
    UniqueFd fd = udpSocket(AF_INET6);
    const int off = 0;
    // IPV6_V6ONLY must be off before the bind for IPv4 senders to arrive here too. Only a failed
    // socket or option falls through to the IPv4 wildcard; a failed bind is returned as it is, so
    // a busy port is reported busy.
    if (fd && ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) {
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        return bound(std::move(fd), any);
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    return bound(udpSocket(AF_INET), any);
}

}  // namespace

ListenSocket bindListener(std::string_view address, std::uint16_t port) {
    const auto ip = addressing::parseIpAddress(address);
    // A 16-byte IPv6 address parses but is refused here, with cause left at 0.
    if (!ip || ip->size() != 4) return {UniqueFd(), BindError::address};
    if (address == kAllAddresses) return bindAllAddresses(port);
    sockaddr_in one{};
    one.sin_family = AF_INET;
    // The bytes are already in network order; only the port needs htons.
    std::memcpy(&one.sin_addr, ip->data(), 4);
    one.sin_port = htons(port);
    return bound(udpSocket(AF_INET), one);
}

}  // namespace talvik::link
