// The page datagram and the squelch rule. One UDP datagram carries one
// message: the message's bytes, or the shared secret, "::" and the message.
// Pure functions over bytes, so tests and fuzzers call them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvik::link {

inline constexpr std::uint16_t LISTEN_PORT = 7777;
inline constexpr std::size_t RX_BUFFER_SIZE = 1024;
inline constexpr std::string_view SQUELCH_SEPARATOR = "::";

// The squelch switch and shared secret, read together under the state lock.
struct Squelch {
    bool enabled = true;
    std::string secret;
};

// The payload for a message: "PING" for an empty one; the secret and "::" in
// front when the squelch is on and a secret is set.
std::string frameOutgoing(std::string_view message, const Squelch& squelch);

// The most message bytes one datagram carries whole: a receiver reads at most
// RX_BUFFER_SIZE bytes, and the secret and "::" go in front when the squelch
// is on with a secret. 0 when the secret alone fills the datagram.
std::size_t maxMessageBytes(const Squelch& squelch);

// The accepted message, or nothing for a datagram the squelch drops.
std::optional<std::string_view> filterIncoming(std::string_view datagram, const Squelch& squelch);

}  // namespace talvik::link
