// Font lookups through fontconfig.
#include "console/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>

namespace talvik::console {

namespace {

// Turns font requests into font files the renderer can open, using fontconfig's own ranking. Both
// public lookups build the same kind of pattern and pass candidates through usableFace, which
// copies out what the renderer needs. A style lookup takes the single best match, while a fallback
// lookup walks a per-family sorted list kept for the life of the process. Fontconfig is
// initialised on first use, and if that fails both lookups come back empty.
struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetFree>;

// The static makes FcInit run once; a failure is remembered too and not retried.
bool fontconfigReady() {
    static const bool ready = FcInit() == FcTrue;
    return ready;
}

PatternPtr familyPattern(const std::string& family, bool bold) {
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return nullptr;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Matching and sorting expect both substitutions first: the configuration's rules, which
    // expand aliases such as "monospace", then defaults for properties still unset.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// A face the renderer can rasterise: a scalable outline font in a file,
// not a colour (emoji bitmap) font.
std::optional<FontFace> usableFace(FcPattern* font) {
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    FcBool colour = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) {
        return std::nullopt;
    }
    if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) {
        return std::nullopt;
    }
    FcChar8* format = nullptr;
    // A missing format is let through, unlike a missing file or scalable flag, which rejects the
    // face.
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch && format) {
        const std::string f(reinterpret_cast<const char*>(format));
        if (f != "TrueType" && f != "CFF") return std::nullopt;
    }
    FontFace face;
    // The string belongs to the pattern, so it is copied before the caller frees the match.
    face.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    // Semibold and heavier count as bold; medium, or a face with no weight recorded, does not.
    face.bold = weight >= FC_WEIGHT_DEMIBOLD;
    return face;
}

// The installed fonts in order of preference for a family; computed once per
// family and kept, since fontconfig's sort is the slow part.
FcFontSet* sortedFonts(const std::string& family) {
    static std::map<std::string, FontSetPtr> cache;
    auto it = cache.find(family);
    if (it != cache.end()) return it->second.get();
    FontSetPtr fonts;
    if (PatternPtr pattern = familyPattern(family, false)) {
        FcResult result = FcResultNoMatch;
        // FcTrue trims fonts that add no coverage beyond those ahead of them, which shortens the
        // walk in fallbackFaces.
        fonts.reset(FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    }
    // A failed sort is stored as null, so later calls return null without sorting again. The cache
    // keeps ownership; callers must not free the set.
    return cache.emplace(family, std::move(fonts)).first->second.get();
}

}  // namespace

std::optional<FontFace> matchFont(const std::string& family, bool bold) {
    if (!fontconfigReady()) return std::nullopt;
    PatternPtr pattern = familyPattern(family, bold);
    if (!pattern) return std::nullopt;
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch) return std::nullopt;
    return usableFace(match.get());
}

std::vector<FallbackFace> fallbackFaces(const std::string& family,
                                        const std::set<char32_t>& codepoints) {
    std::vector<FallbackFace> faces;
    if (codepoints.empty() || !fontconfigReady()) return faces;
    FcFontSet* fonts = sortedFonts(family);
    if (!fonts) return faces;
    // Holds the codepoints still without a face. For {A, B, C}, a first face with A and B takes
    // both, and a second with B and C is given only C.
    std::set<char32_t> left = codepoints;
    for (int i = 0; i < fonts->nfont && !left.empty(); ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        std::set<char32_t> covered;
        for (const char32_t cp : left) {
            if (FcCharSetHasChar(charset, cp)) covered.insert(cp);
        }
        if (covered.empty()) continue;
        std::optional<FontFace> face = usableFace(fonts->fonts[i]);
        // Codepoints leave the set only after the face proves usable, so a colour font covering
        // them does not keep them from a later outline font.
        if (!face) continue;
        for (const char32_t cp : covered) left.erase(cp);
        faces.push_back(FallbackFace{std::move(*face), std::move(covered)});
    }
    return faces;
}

}  // namespace talvik::console
