// Fuzzes the squelch rule. The first byte sets the squelch switch (bit 0) and
// the secret's length (the next five bits); the secret follows, and the rest
// is the datagram. Checks the rule against a model and that what a station
// frames passes a receiver with the same setting unchanged.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "link/datagram.h"

using talvik::link::filterIncoming;
using talvik::link::frameOutgoing;
using talvik::link::Squelch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talvik::fuzz::Input input(data, size);
    const std::uint8_t settings = input.byte();
    Squelch squelch;
    squelch.enabled = (settings & 1) != 0;
    squelch.secret = std::string(input.bytes((settings >> 1) & 0x1F));
    const std::string_view datagram = input.rest();

    const std::optional<std::string_view> message = filterIncoming(datagram, squelch);

    // The message is always the tail of the datagram, never a copy or beyond it.
    if (message) {
        FUZZ_CHECK(message->size() <= datagram.size());
        FUZZ_CHECK(message->data() + message->size() == datagram.data() + datagram.size());
    }

    const std::string prefix = squelch.secret + "::";
    if (squelch.enabled && !squelch.secret.empty()) {
        // Only the exact secret and separator, case included, pass.
        FUZZ_CHECK(message.has_value() == datagram.starts_with(prefix));
        if (message) FUZZ_CHECK(*message == datagram.substr(prefix.size()));
    } else if (squelch.enabled) {
        FUZZ_CHECK(message && *message == datagram);
    } else {
        // Squelch off drops nothing and strips up to the first separator.
        FUZZ_CHECK(message.has_value());
        const std::size_t cut = datagram.find("::");
        FUZZ_CHECK(*message ==
                   (cut == std::string_view::npos ? datagram : datagram.substr(cut + 2)));
    }

    // The datagram as a message to send: framed and filtered with the same
    // squelch it comes back whole ("PING" for an empty one) while the squelch
    // is on; with it off the payload is the message itself.
    const std::string payload = frameOutgoing(datagram, squelch);
    const std::string_view sent = datagram.empty() ? std::string_view("PING") : datagram;
    if (squelch.enabled) {
        const std::optional<std::string_view> back = filterIncoming(payload, squelch);
        FUZZ_CHECK(back && *back == sent);
        FUZZ_CHECK(payload ==
                   (squelch.secret.empty() ? std::string(sent) : prefix + std::string(sent)));
    } else {
        FUZZ_CHECK(payload == sent);
    }
    return 0;
}
