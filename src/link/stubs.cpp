// Placeholders until the real implementations land; each is removed as its
// function is written.
#include "link/transmitter.h"

namespace talvik::link {
std::string transmitPage(const TransmitBindings&, const std::string&, const std::string&) {
    return "ERR: INVALID TARGET";
}
void sendPage(const TransmitBindings&, const std::string&, const std::string&) {}
}  // namespace talvik::link
