// Fuzzes the text shown on screen: displayText must give valid UTF-8 with
// every control byte made visible, and the glyph scan that feeds the font
// atlas must stay within its cap and give well-formed ranges. The first byte
// sets the glyph cap and which codepoints the pretend font lacks; the rest is
// the text as it arrived.
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "console/glyph_set.h"
#include "link/untrusted_text.h"
#include "link/utf8.h"

<<<<<<< HEAD
using talvik::link::appendUtf8;
using talvik::link::decodeUtf8;
using talvik::fuzz::hasBidiControl;
=======
using talvik::fuzz::hasBidiControl;
using talvik::fuzz::isValidUtf8;
>>>>>>> alertfix
using talvik::link::displayText;
using talvik::link::isValidUtf8;
using talvik::console::ExtraGlyphs;
using talvik::console::glyphRanges;
using talvik::console::popCodepoint;

namespace {

// Pairs [first, last] in ascending order with a gap between them, each
// codepoint in the Basic Multilingual Plane and not 0, then a closing 0.
bool wellFormedRanges(const std::vector<std::uint16_t>& ranges) {
    if (ranges.empty() || ranges.size() % 2 != 1 || ranges.back() != 0) return false;
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
        if (ranges[i] == 0 || ranges[i] > ranges[i + 1]) return false;
        if (i >= 2 && ranges[i] <= ranges[i - 1] + 1) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talvik::fuzz::Input input(data, size);
    const std::uint8_t settings = input.byte();
    const std::string_view bytes = input.rest();

    const std::string shown = displayText(bytes);
    FUZZ_CHECK(isValidUtf8(shown));
    for (const char c : shown) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u >= 0x20 && u != 0x7F);  // one line stays one line
    }
    // A direction control is named, never passed on: U+061C (two bytes)
    // becomes "[U+061C]", the largest growth.
    FUZZ_CHECK(!hasBidiControl(shown));
    FUZZ_CHECK(shown.size() <= 4 * bytes.size());
    bool plain = isValidUtf8(bytes) && !hasBidiControl(bytes);
    for (const char c : bytes) plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (plain) FUZZ_CHECK(shown == bytes);

    // The decoder: each step moves on by one to four bytes, and a
    // character's bytes are its code point encoded again.
    for (std::string_view rest = bytes; !rest.empty();) {
        const talvik::link::Utf8Step step = decodeUtf8(rest);
        FUZZ_CHECK(step.length >= 1 && step.length <= 4 && step.length <= rest.size());
        if (step.valid) {
            std::string encoded;
            appendUtf8(encoded, step.codePoint);
            FUZZ_CHECK(encoded == rest.substr(0, step.length));
        }
        rest.remove_prefix(step.length);
    }

    // The renderer's decoder: always moves on, never past the end, and reads
    // valid text back exactly.
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const std::size_t before = rest.size();
        const char32_t cp = popCodepoint(rest);
        FUZZ_CHECK(rest.size() < before && before - rest.size() <= 4);
        FUZZ_CHECK(cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF));
    }
    std::string again;
    for (std::string_view s = shown; !s.empty();) appendUtf8(again, popCodepoint(s));
    FUZZ_CHECK(again == shown);

    // The glyph scan over both what is drawn and the raw bytes.
    const std::size_t cap = settings % 64;
    const unsigned lacking = settings >> 6;  // the font lacks every codepoint with cp % 4 < this
    ExtraGlyphs glyphs(cap);
    const auto hasGlyph = [lacking](char32_t cp) { return cp % 4 >= lacking; };
    glyphs.beginFrame();
    glyphs.noteText(shown, hasGlyph);
    glyphs.noteText(bytes, hasGlyph);
    const std::set<char32_t>& built = glyphs.takeForRebuild();
    FUZZ_CHECK(built.size() <= cap);
    FUZZ_CHECK(!glyphs.wantsRebuild());
    for (const char32_t cp : built) FUZZ_CHECK(cp >= 0x20 && cp <= 0xFFFF);
    FUZZ_CHECK(wellFormedRanges(glyphRanges(built)));
    return 0;
}
