// Which glyphs the font atlas holds: a fixed base of common scripts, plus the
// codepoints of the texts on screen that the base lacks, bounded by a cap so a
// flood of random text cannot grow the atlas without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace talvik::console {

// Latin-1, Latin Extended-A/B, Greek, Cyrillic, general punctuation, control
// pictures and U+FFFD, as inclusive [first, last] pairs ending with a 0.
std::span<const std::uint16_t> baseGlyphRanges();
bool inBaseGlyphRanges(char32_t cp);

// Decodes one codepoint from the front of text and drops it from text.
// An invalid byte gives U+FFFD and consumes that one byte.
char32_t popCodepoint(std::string_view& text);

// Inclusive [first, last] pairs of a set of codepoints, ending with a 0.
std::vector<std::uint16_t> glyphRanges(const std::set<char32_t>& codepoints);

// Per frame, the renderer notes every text it draws; between frames it asks
// whether the atlas must be rebuilt and with which extra codepoints.
class ExtraGlyphs {
public:
    static constexpr std::size_t kDefaultCap = 1024;
    explicit ExtraGlyphs(std::size_t cap = kDefaultCap) : cap_(cap) {}

    void beginFrame() { needed_.clear(); }
    // Notes the codepoints of text that need an extra glyph: those outside
    // the base, and those the drawing font lacks. Only the Basic
    // Multilingual Plane can be drawn; codepoints past the cap are ignored.
    template <class HasGlyph>
    void noteText(std::string_view text, HasGlyph hasGlyph) {
        while (!text.empty()) {
            const char32_t cp = popCodepoint(text);
            if (cp < 0x20 || cp > 0xFFFF || needed_.contains(cp)) continue;
            if (inBaseGlyphRanges(cp) && hasGlyph(cp)) continue;
            if (needed_.size() >= cap_) return;
            needed_.insert(cp);
        }
    }
    // True when the texts of this frame hold a codepoint that the atlas was
    // not yet built with (one the fonts could not cover counts as built).
    bool wantsRebuild() const;
    // The extra codepoints of the next atlas: what the last one had plus what
    // is on screen, or only what is on screen when both would pass the cap.
    const std::set<char32_t>& takeForRebuild();
    const std::set<char32_t>& built() const { return built_; }

private:
    std::size_t cap_;
    std::set<char32_t> needed_;
    std::set<char32_t> built_;
};

}  // namespace talvik::console
