// The page datagram and the squelch rule: how a message is framed for the
// wire and which part of a received datagram is the message.
#include "link/datagram.h"

namespace talvik::link {

std::string frameOutgoing(std::string_view message, const Squelch& squelch) {
    const std::string_view body = message.empty() ? std::string_view("PING") : message;
    if (!squelch.enabled || squelch.secret.empty()) return std::string(body);
    std::string payload;
    payload.reserve(squelch.secret.size() + SQUELCH_SEPARATOR.size() + body.size());
    payload.append(squelch.secret).append(SQUELCH_SEPARATOR).append(body);
    return payload;
}

std::size_t maxMessageBytes(const Squelch& squelch) {
    if (!squelch.enabled || squelch.secret.empty()) return RX_BUFFER_SIZE;
    const std::size_t framing = squelch.secret.size() + SQUELCH_SEPARATOR.size();
    return framing < RX_BUFFER_SIZE ? RX_BUFFER_SIZE - framing : 0;
}

std::optional<std::string_view> filterIncoming(std::string_view datagram, const Squelch& squelch) {
    if (squelch.enabled) {
        // Squelch on without a secret filters nothing.
        if (squelch.secret.empty()) return datagram;
        // Byte for byte, case included: the secret, then the separator.
        const std::string_view secret = squelch.secret;
        if (!datagram.starts_with(secret)) return std::nullopt;
        const std::string_view rest = datagram.substr(secret.size());
        if (!rest.starts_with(SQUELCH_SEPARATOR)) return std::nullopt;
        return rest.substr(SQUELCH_SEPARATOR.size());
    }
    // Squelch off: whatever some sender's secret was, it ends at the first separator.
    const std::size_t separator = datagram.find(SQUELCH_SEPARATOR);
    if (separator == std::string_view::npos) return datagram;
    return datagram.substr(separator + SQUELCH_SEPARATOR.size());
}

}  // namespace talvik::link
