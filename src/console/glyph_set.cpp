// The base glyph ranges, UTF-8 decoding for the glyph scan and the bounded set
// of extra glyphs.
#include "console/glyph_set.h"

#include <algorithm>
#include <array>

namespace talvik::console {

namespace {

constexpr std::array<std::uint16_t, 17> kBaseRanges = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0370, 0x03FF,  // Greek
    0x0400, 0x04FF,  // Cyrillic
    0x2000, 0x206F,  // general punctuation (the ellipsis among them)
    0x2400, 0x243F,  // control pictures, which stand in for control bytes
    0xFFFD, 0xFFFD,  // the replacement character, for invalid bytes
    0x0000,
};

}  // namespace

std::span<const std::uint16_t> baseGlyphRanges() { return kBaseRanges; }

bool inBaseGlyphRanges(char32_t cp) {
    for (std::size_t i = 0; i + 1 < kBaseRanges.size(); i += 2) {
        if (cp >= kBaseRanges[i] && cp <= kBaseRanges[i + 1]) return true;
    }
    return false;
}

char32_t popCodepoint(std::string_view& text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        text.remove_prefix(1);
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
    bool valid = length != 0 && text.size() >= length;
    for (std::size_t i = 1; valid && i < length; ++i) {
        valid = (byte(i) & 0xC0) == 0x80;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not text.
    if (!valid || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    text.remove_prefix(length);
    return cp;
}

std::vector<std::uint16_t> glyphRanges(const std::set<char32_t>& codepoints) {
    std::vector<std::uint16_t> ranges;
    for (const char32_t cp : codepoints) {
        if (cp == 0 || cp > 0xFFFF) continue;
        const auto value = static_cast<std::uint16_t>(cp);
        if (!ranges.empty() && ranges.back() + 1 == value) {
            ranges.back() = value;
        } else {
            ranges.push_back(value);
            ranges.push_back(value);
        }
    }
    ranges.push_back(0);
    return ranges;
}

bool ExtraGlyphs::wantsRebuild() const {
    return !std::includes(built_.begin(), built_.end(), needed_.begin(), needed_.end());
}

const std::set<char32_t>& ExtraGlyphs::takeForRebuild() {
    std::set<char32_t> next = needed_;
    next.insert(built_.begin(), built_.end());
    // Keeping the older glyphs saves rebuilds when texts come back (another
    // tab, the same caller again), but never past the cap.
    built_ = next.size() <= cap_ ? std::move(next) : needed_;
    return built_;
}

}  // namespace talvik::console
