// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "link/receiver.h"
#include "link/transmitter.h"

namespace talvik::link {
class Listener {};
void ListenerCloser::operator()(Listener* listener) const { delete listener; }
std::string frameOutgoing(std::string_view message, const Squelch&) { return std::string(message); }
std::optional<std::string_view> filterIncoming(std::string_view d, const Squelch&) { return d; }
void tuneFrequency(const ReceiverBindings&, const std::string&) {}
std::string transmitPage(const TransmitBindings&, const std::string&, const std::string&) {
    return "ERR: INVALID TARGET";
}
void sendPage(const TransmitBindings&, const std::string&, const std::string&) {}
}  // namespace talvik::link
