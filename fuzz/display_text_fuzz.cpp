// Fuzzes the text shown on screen: displayText must give valid UTF-8 with
// every control byte made visible, keep plain text as it is, and grow no
// text more than threefold. The input is the text as it arrived.
#include <string>

#include "fuzz_support.h"
#include "link/untrusted_text.h"

using talvik::fuzz::isValidUtf8;
using talvik::link::displayText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string shown = displayText(bytes);
    FUZZ_CHECK(isValidUtf8(shown));
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 && u != 0x7F);  // one line stays one line
    }
    FUZZ_CHECK(shown.size() <= 3 * bytes.size());
    bool plain = isValidUtf8(bytes);
    for (const char c : bytes) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (plain) FUZZ_CHECK(shown == bytes);
    return 0;
}
