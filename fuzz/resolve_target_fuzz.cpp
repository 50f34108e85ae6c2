// Fuzzes what a user may type as a destination, and the capcode codec. The
// whole input is the typed text; its first four bytes also make an address
// whose capcode must resolve back to it.
#include <cstring>
#include <optional>
#include <string>

#include "addressing/capcode.h"
#include "addressing/ip_address.h"
#include "fuzz_support.h"

using talvik::addressing::IpAddress;
using talvik::addressing::ipToPhoneNumber;
using talvik::addressing::ipToText;
using talvik::addressing::parseIpAddress;
using talvik::addressing::resolveTarget;
using talvik::fuzz::isCapcodeText;

namespace {

// The text form parses back to the same address; an IPv4 or IPv4-mapped
// address is written dotted, so it comes back as plain IPv4.
bool textRoundTrips(const IpAddress& address) {
    const std::optional<IpAddress> parsed = parseIpAddress(ipToText(address));
    if (!parsed) return false;
    if (const auto v4 = address.ipv4Form()) return parsed->size() == 4 && parsed->ipv4Form() == v4;
    return *parsed == address;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string target = resolveTarget(text);
    const std::optional<IpAddress> typedAddress = parseIpAddress(text);

    // The model: an address comes back as typed; otherwise the ASCII digits,
    // in order, read as one number; none gives ""; past 32 bits the text.
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    const std::string significant =
        firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
    if (typedAddress) {
        FUZZ_CHECK(target == text);
    } else if (digits.empty()) {
        FUZZ_CHECK(target.empty());
    } else if (significant.size() > 10 ||
               (significant.size() == 10 && significant > "4294967295")) {
        FUZZ_CHECK(target == text);
    } else {
        const std::uint32_t number =
            significant.empty() ? 0 : static_cast<std::uint32_t>(std::stoull(significant));
        FUZZ_CHECK(target == ipToText(IpAddress::v4(number)));
    }

    // Whatever resolves to something else than the typed text is a dotted
    // address the transmitter can send to.
    if (!target.empty() && target != text) {
        const std::optional<IpAddress> resolved = parseIpAddress(target);
        FUZZ_CHECK(resolved && resolved->size() == 4);
    }

    // Every address has a capcode text, and an IPv4 address's capcode
    // resolves back to that address.
    FUZZ_CHECK(isCapcodeText(ipToPhoneNumber(typedAddress)));
    if (typedAddress) FUZZ_CHECK(textRoundTrips(*typedAddress));
    if (size >= 4) {
        const IpAddress v4 = IpAddress::fromBytes(data, 4);
        const std::string capcode = ipToPhoneNumber(v4);
        FUZZ_CHECK(isCapcodeText(capcode) && capcode != "UNKNOWN");
        FUZZ_CHECK(resolveTarget(capcode) == ipToText(v4));
    }
    if (size >= 16) {
        const IpAddress v6 = IpAddress::fromBytes(data, 16);
        FUZZ_CHECK(isCapcodeText(ipToPhoneNumber(v6)));
        FUZZ_CHECK(textRoundTrips(v6));
    }
    return 0;
}
