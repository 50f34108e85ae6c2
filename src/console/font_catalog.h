// The system's fonts as fontconfig sees them: the face for each text style,
// and for codepoints those faces lack, the installed faces that cover them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvik::console {

struct FontFace {
    std::string file;
    int index = 0;      // the face within a collection file
    bool bold = false;  // the face itself is bold (else the renderer emboldens it)
    friend bool operator==(const FontFace&, const FontFace&) = default;
};

// The installed scalable face that fontconfig prefers for a family name
// ("monospace", "sans-serif"), regular or bold; none when there is none.
std::optional<FontFace> matchFont(const std::string& family, bool bold);

struct FallbackFace {
    FontFace face;
    std::set<char32_t> codepoints;  // the ones this face is used for
};

// Each codepoint goes to the first face, in fontconfig's order of preference
// for family, that has a glyph for it. Codepoints no scalable face covers are
// left out; so is everything when fontconfig is not available.
std::vector<FallbackFace> fallbackFaces(const std::string& family,
                                        const std::set<char32_t>& codepoints);

}  // namespace talvik::console
