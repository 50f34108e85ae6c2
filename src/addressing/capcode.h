// Capcodes: an IPv4 address read as one 32-bit number, written like a phone
// number "(323) 223-5786". Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "addressing/ip_address.h"

namespace talvik::addressing {

// "UNKNOWN" for no address; otherwise the capcode of the IPv4 form, or of
// the last four bytes of an IPv6 address without one.
std::string ipToPhoneNumber(const std::optional<IpAddress>& address);

// What the user typed as a destination: an IP address text comes back as
// typed; otherwise its ASCII digits read as a 32-bit number give a dotted
// IPv4 text; more than 32 bits give the typed text; no digit gives "".
std::string resolveTarget(std::string_view text);

}  // namespace talvik::addressing
