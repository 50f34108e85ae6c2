// Fuzzes the text shown on screen: displayText must give valid UTF-8 with
// every control byte made visible and every direction control named, keep
// plain text as it is, and grow no text more than fourfold. The decoder it
// uses must move on by one to four bytes and read each character back
// exactly. The input is the text as it arrived.
#include <string>

#include "fuzz_support.h"
#include "base/untrusted_text.h"
#include "base/utf8.h"

using talvik::fuzz::hasBidiControl;
using talvik::fuzz::hasLineBreaking;
using talvik::base::appendUtf8;
using talvik::base::decodeUtf8;
using talvik::base::displayText;
using talvik::base::isValidUtf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string shown = displayText(bytes);
    FUZZ_CHECK(isValidUtf8(shown));
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 && u != 0x7F);  // one line stays one line
    }
    // A direction control is named, never passed on: U+061C (two bytes)
    // becomes "[U+061C]", the largest growth.
    FUZZ_CHECK(!hasBidiControl(shown));
    FUZZ_CHECK(!hasLineBreaking(shown));  // separators and C1 controls are named too
    FUZZ_CHECK(shown.size() <= 4 * bytes.size());
    bool plain = isValidUtf8(bytes) && !hasBidiControl(bytes) && !hasLineBreaking(bytes);
    for (const char c : bytes) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (plain) FUZZ_CHECK(shown == bytes);

    // The decoder: each step moves on by one to four bytes, and a
    // character's bytes are its code point encoded again.
    for (std::string_view rest = bytes; !rest.empty();) {
        const talvik::base::Utf8Step step = decodeUtf8(rest);
        FUZZ_CHECK(step.length >= 1 && step.length <= 4 && step.length <= rest.size());
        if (step.valid) {
            std::string encoded;
            appendUtf8(encoded, step.codePoint);
            FUZZ_CHECK(encoded == rest.substr(0, step.length));
        }
        rest.remove_prefix(step.length);
    }
    return 0;
}
