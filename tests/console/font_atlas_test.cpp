// The system's fonts through fontconfig and the ImGui atlas built from them:
// text in every script the installed fonts cover gets real glyphs, in every
// text style, and what no font covers is left out without harm.
#include "console/font_atlas.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <set>

#include "console/font_catalog.h"

namespace talvik::console {
namespace {

constexpr char32_t kOmega = 0x03A9, kZhe = 0x0416, kArmenianAyb = 0x0531;
// DejaVu has no control pictures; another installed font (FreeFont) does.
constexpr char32_t kSymbolForNull = 0x2400;
constexpr char32_t kNonCharacter = 0xFDD0;  // no font has a glyph for it

TEST(FontCatalog, FindsRegularAndBoldFacesForBothFamilies) {
    for (const char* family : {"monospace", "sans-serif"}) {
        SCOPED_TRACE(family);
        const auto regular = matchFont(family, false);
        const auto bold = matchFont(family, true);
        ASSERT_TRUE(regular && bold);
        EXPECT_EQ(::access(regular->file.c_str(), R_OK), 0) << regular->file;
        EXPECT_EQ(::access(bold->file.c_str(), R_OK), 0) << bold->file;
        EXPECT_FALSE(regular->bold);
        EXPECT_TRUE(bold->bold);
        EXPECT_NE(regular->file, bold->file);
    }
}

TEST(FontCatalog, FallbackFacesTakeEachCoveredCodepointOnce) {
    const std::set<char32_t> wanted = {kOmega, kZhe, kArmenianAyb, kSymbolForNull, kNonCharacter};
    std::set<char32_t> covered;
    for (const FallbackFace& f : fallbackFaces("sans-serif", wanted)) {
        EXPECT_EQ(::access(f.face.file.c_str(), R_OK), 0) << f.face.file;
        for (char32_t cp : f.codepoints) {
            EXPECT_TRUE(wanted.contains(cp));
            EXPECT_TRUE(covered.insert(cp).second) << "twice: " << static_cast<unsigned>(cp);
        }
    }
    EXPECT_EQ(covered, (std::set<char32_t>{kOmega, kZhe, kArmenianAyb, kSymbolForNull}));
    EXPECT_TRUE(fallbackFaces("sans-serif", {}).empty());
}

class FontAtlasTest : public testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

TEST_F(FontAtlasTest, EveryStyleHasTheBaseScriptsAndTheAddedOnes) {
    FontAtlas atlas(15.0f);
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    // Added codepoints come from the style's own face where it has them
    // (Armenian in DejaVu Sans) and from merged fallback faces otherwise.
    atlas.build(fonts, {kArmenianAyb, kSymbolForNull, kNonCharacter});
    ASSERT_TRUE(fonts.IsBuilt());
    std::set<ImFont*> distinct;
    for (const TextStyle style :
         {TextStyle{}, TextStyle{.bold = true}, TextStyle{.monospace = true},
          TextStyle{.bold = true, .monospace = true}}) {
        SCOPED_TRACE(testing::Message() << "bold " << style.bold << " mono " << style.monospace);
        ImFont* f = atlas.font(style);
        ASSERT_NE(f, nullptr);
        distinct.insert(f);
        for (const char32_t cp :
             {U'A', U'\u00E9', kOmega, kZhe, U'\u2026', kArmenianAyb, kSymbolForNull}) {
            EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
                << "U+" << std::hex << static_cast<unsigned>(cp);
        }
        EXPECT_EQ(f->FindGlyphNoFallback(static_cast<ImWchar>(kNonCharacter)), nullptr);
        // U+FFFD, and whatever has no glyph, are drawn with the face's own
        // replacement glyph, not '?', while the lookup tables end far below it.
        const ImFontGlyph* replacement = f->FindGlyph(static_cast<ImWchar>(0xFFFD));
        ASSERT_NE(replacement, nullptr);
        EXPECT_TRUE(replacement->Visible);
        EXPECT_NE(replacement, f->FindGlyphNoFallback(static_cast<ImWchar>('?')));
        EXPECT_EQ(f->FindGlyph(static_cast<ImWchar>(kNonCharacter)), replacement);
        EXPECT_EQ(f->FindGlyph(static_cast<ImWchar>(0x0250)), replacement);  // between ranges
        EXPECT_FLOAT_EQ(f->GetCharAdvance(static_cast<ImWchar>(0xFFFD)), replacement->AdvanceX);
        EXPECT_LT(f->IndexLookup.Size, 0x3000);
        EXPECT_FLOAT_EQ(f->FontSize, 15.0f);
    }
    // The font files' copies are gone once the glyphs are in the texture.
    EXPECT_TRUE(fonts.ConfigData.empty());
    EXPECT_EQ(distinct.size(), 4u);
    // The monospace styles really are monospaced; the proportional one is not.
    ImFont* mono = atlas.font({.monospace = true});
    EXPECT_FLOAT_EQ(mono->GetCharAdvance('i'), mono->GetCharAdvance('W'));
    ImFont* sans = atlas.font({});
    EXPECT_LT(sans->GetCharAdvance('i'), sans->GetCharAdvance('W'));
}

TEST_F(FontAtlasTest, AFontWithGlyphsNearTheTopOfThePlaneKeepsItsReplacementGlyph) {
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    ImFont* font = fonts.AddFontDefault();
    ASSERT_TRUE(fonts.Build());
    // ImGui's own font has no U+FFFD: nothing to move, the tables stay.
    const int before = font->IndexLookup.Size;
    moveReplacementGlyphDown(*font);
    EXPECT_EQ(font->IndexLookup.Size, before);

    // With a glyph just under U+FFFD there is no lower place for it to go:
    // both glyphs stay where they are.
    ImFontGlyph top = *font->FindGlyph('A');
    top.Codepoint = 0xFFFC;
    font->Glyphs.push_back(top);
    ImFontGlyph replacement = *font->FindGlyph('B');
    replacement.Codepoint = 0xFFFD;
    font->Glyphs.push_back(replacement);
    font->BuildLookupTable();
    moveReplacementGlyphDown(*font);
    ASSERT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(0xFFFD)), nullptr);
    EXPECT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(0xFFFD))->Codepoint, 0xFFFDu);
    EXPECT_EQ(font->FindGlyphNoFallback(static_cast<ImWchar>(0xFFFC))->Codepoint, 0xFFFCu);
}

TEST_F(FontAtlasTest, RebuildingDropsGlyphsNoLongerWanted) {
    FontAtlas atlas(15.0f);
    ImFontAtlas& fonts = *ImGui::GetIO().Fonts;
    atlas.build(fonts, {kArmenianAyb});
    ASSERT_NE(atlas.font({})->FindGlyphNoFallback(static_cast<ImWchar>(kArmenianAyb)), nullptr);
    atlas.build(fonts, {});
    ASSERT_TRUE(fonts.IsBuilt());
    EXPECT_EQ(atlas.font({})->FindGlyphNoFallback(static_cast<ImWchar>(kArmenianAyb)), nullptr);
    EXPECT_NE(atlas.font({})->FindGlyphNoFallback(static_cast<ImWchar>(kZhe)), nullptr);
}

}  // namespace
}  // namespace talvik::console
