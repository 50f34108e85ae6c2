// Binding UDP port 7777: the one place that does it, for the receiver and
// for the tests and benchmarks that hold the port as another program would.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/unique_fd.h"

namespace talvik::link {

// The frequency that listens on every local address.
inline constexpr std::string_view kAllAddresses = "0.0.0.0";

enum class BindError {
    none,
    address,  // the text is no dotted IPv4 address
    busy,     // the port is bound there already
    notLocal, // the address is none of this machine's
    other,    // no socket, or the system refused the bind for another reason
};

// The bound socket, or why there is none.
struct ListenSocket {
    base::UniqueFd socket;
    BindError error = BindError::none;
    int cause = 0;  // the errno of a failed socket or bind
};

// Binds a UDP port (the program's is LISTEN_PORT) of a dotted IPv4 address. "0.0.0.0" binds every
// address: one IPv6 socket that also takes IPv4 (its senders then arrive
// IPv4-mapped) where the system allows it, otherwise the IPv4 wildcard.
// The text is read as an address only, never looked up as a name, so
// binding never waits on the network.
ListenSocket bindListener(std::string_view address, std::uint16_t port);

}  // namespace talvik::link
