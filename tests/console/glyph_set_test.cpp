// The glyph bookkeeping of the renderer: UTF-8 decoding for the glyph scan,
// the base scripts, ranges for ImGui, and the bounded set of extra glyphs.
#include "console/glyph_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvik::console {
namespace {

// One input and the codepoints it must decode to. The bytes are a std::string because one case
// holds a nul in the middle.
struct DecodeCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char* name;
    std::string bytes;
    std::vector<char32_t> codepoints;
};

class PopCodepoint : public testing::TestWithParam<DecodeCase> {};

TEST_P(PopCodepoint, DecodesEveryByteExactlyOnce) {
    // popCodepoint shortens this view from the front. Each call has to take at least one byte, or
    // the loop below would never end.
    std::string_view rest = GetParam().bytes;
    std::vector<char32_t> got;
    while (!rest.empty()) got.push_back(popCodepoint(rest));
    EXPECT_EQ(got, GetParam().codepoints);
}

// Each rejected byte yields one U+FFFD and decoding resumes at the next byte, so "\xE2(x" keeps
// its '(' and 'x'. The last cases are well formed in bits but not allowed: ED A0 80 would be
// U+D800, and F4 90 80 80 would be 0x110000, one past the last codepoint.
INSTANTIATE_TEST_SUITE_P(
    Utf8, PopCodepoint,
    testing::Values(DecodeCase{"ascii", "A~", {U'A', U'~'}},
                    DecodeCase{"two_three_four_bytes",
                               "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80",
                               {0xE9, 0x2026, 0x1F600}},
                    DecodeCase{"invalid_lead_bytes", "\xFF\x80z", {0xFFFD, 0xFFFD, U'z'}},
                    DecodeCase{"truncated_at_end", "a\xE2\x80", {U'a', 0xFFFD, 0xFFFD}},
                    DecodeCase{"broken_continuation", "\xE2(x", {0xFFFD, U'(', U'x'}},
                    DecodeCase{"overlong", "\xC0\x80", {0xFFFD, 0xFFFD}},
                    DecodeCase{"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
                    DecodeCase{
                        "past_unicode", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
                    DecodeCase{"nul_is_a_codepoint", std::string("a\0b", 3), {U'a', 0, U'b'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaseGlyphRanges, HoldTheCommonScriptsAndTheStandIns) {
    for (char32_t cp : {U'A', U'\u00E9', U'\u0151', U'\u01F5', U'\u03A9', U'\u0416', U'\u2026',
                        U'\u2400', U'\u241B', U'\uFFFD'}) {
        EXPECT_TRUE(inBaseGlyphRanges(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    // Text in these scripts is what the extra glyphs exist for.
    for (char32_t cp : {U'\u0531', U'\u05D0', U'\u4E2D', U'\uAC00', U'\U0001F600'}) {
        EXPECT_FALSE(inBaseGlyphRanges(cp)) << std::hex << static_cast<unsigned>(cp);
    }
    // ImGui reads the ranges as pairs until a 0.
    const auto ranges = baseGlyphRanges();
    // Pairs plus the closing 0 make an odd count; an even one would mean a bound or the terminator
    // is missing.
    ASSERT_EQ(ranges.size() % 2, 1u);
    EXPECT_EQ(ranges.back(), 0);
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) EXPECT_LE(ranges[i], ranges[i + 1]);
}

TEST(GlyphRanges, JoinNeighboursAndSkipWhatImGuiCannotHold) {
    // 4E2D to 4E2F become one pair, the lone 4E31 a pair with itself, and 1F600 is dropped because
    // it does not fit in 16 bits. An empty set still yields the terminator.
    EXPECT_EQ(glyphRanges({}), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(glyphRanges({0x4E2D, 0x4E2E, 0x4E2F, 0x4E31, 0x1F600}),
              (std::vector<std::uint16_t>{0x4E2D, 0x4E2F, 0x4E31, 0x4E31, 0}));
}

// A font that has every base glyph except those listed.
auto fontLacking(std::vector<char32_t> missing) {
    // The list is captured by value because the returned predicate outlives this call. It denies
    // everything outside the base ranges, so for these tests extra glyphs stay missing even after
    // a rebuild.
    return [missing](char32_t cp) {
        return inBaseGlyphRanges(cp) &&
               std::find(missing.begin(), missing.end(), cp) == missing.end();
    };
}

TEST(ExtraGlyphs, BaseTextNeedsNoRebuild) {
    ExtraGlyphs glyphs;
    glyphs.beginFrame();
    glyphs.noteText("STATUS: STANDBY \xCE\xA9\xD0\x96 caf\xC3\xA9 \xE2\x80\xA6", fontLacking({}));
    EXPECT_FALSE(glyphs.wantsRebuild());
}

TEST(ExtraGlyphs, NewScriptAsksOnceEvenWhenNoFontCoversIt) {
    ExtraGlyphs glyphs;
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two Han characters
    glyphs.beginFrame();
    glyphs.noteText(chinese, fontLacking({}));
    ASSERT_TRUE(glyphs.wantsRebuild());
    // Taking the set also records it as asked for, which is what keeps the next frame quiet.
    EXPECT_EQ(glyphs.takeForRebuild(), (std::set<char32_t>{0x4E2D, 0x6587}));
    // The rebuilt atlas may still lack them (no font has them): the same
    // text must not rebuild again on every frame.
    glyphs.beginFrame();
    glyphs.noteText(chinese, fontLacking({}));
    EXPECT_FALSE(glyphs.wantsRebuild());
}

TEST(ExtraGlyphs, BaseCodepointTheFontLacksIsAskedFor) {
    ExtraGlyphs glyphs;
    glyphs.beginFrame();
    // C8 B7 is U+0237. Being in the base ranges is not enough; the font's own answer decides.
    glyphs.noteText("a\xC8\xB7", fontLacking({0x0237}));
    ASSERT_TRUE(glyphs.wantsRebuild());
    EXPECT_EQ(glyphs.takeForRebuild(), (std::set<char32_t>{0x0237}));
}

TEST(ExtraGlyphs, ControlBytesAndOtherPlanesAreNotAskedFor) {
    ExtraGlyphs glyphs;
    glyphs.beginFrame();
    // The explicit length of 7 carries the text past its nul: three control bytes and a four-byte
    // emoji.
    glyphs.noteText(std::string("\x01\t\0\xF0\x9F\x98\x80", 7), fontLacking({}));
    EXPECT_FALSE(glyphs.wantsRebuild());
}

TEST(ExtraGlyphs, KeepsEarlierGlyphsUntilTheCap) {
    ExtraGlyphs glyphs(3);
    // Plays one frame as the renderer would; glyphs is captured by reference, so what one call
    // builds is there for the next.
    const auto show = [&](const std::string& text) {
        glyphs.beginFrame();
        glyphs.noteText(text, fontLacking({}));
        if (glyphs.wantsRebuild()) glyphs.takeForRebuild();
    };
    show("\xD4\xB1");  // U+0531
    show("\xD4\xB2");  // U+0532: the first stays, another tab may show it again
    EXPECT_EQ(glyphs.built(), (std::set<char32_t>{0x0531, 0x0532}));
    show("\xD4\xB3\xD4\xB4");  // two more would pass the cap: only what is shown
    // Two kept and two new would make 4, over the cap of 3, so the earlier pair is dropped.
    EXPECT_EQ(glyphs.built(), (std::set<char32_t>{0x0533, 0x0534}));
}

TEST(ExtraGlyphs, FloodOfRandomTextStaysWithinTheCap) {
    constexpr std::size_t kCap = 64;
    ExtraGlyphs glyphs(kCap);
    // A fixed seed and wrapping unsigned arithmetic give the same text on every run, so a failing
    // frame can be repeated.
    std::uint32_t seed = 12345;
    for (int frame = 0; frame < 200; ++frame) {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Stays within 4E00 to 9DFF, where UTF-8 always takes three bytes. The first value is
            // 9A16, written below as E9 A8 96.
            const char32_t cp = 0x4E00 + (seed >> 8) % 0x5000;  // CJK ideographs
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
        glyphs.beginFrame();
        glyphs.noteText(text, fontLacking({}));
        if (glyphs.wantsRebuild()) glyphs.takeForRebuild();
        ASSERT_LE(glyphs.built().size(), kCap) << "frame " << frame;
        // What the frame shows (up to the cap) is in the atlas.
        glyphs.beginFrame();
        glyphs.noteText(text, fontLacking({}));
        // The font still denies these ideographs, so only the set's own record can stop the
        // request. A frame may show up to 100 different ones, and those beyond the cap must not
        // ask again either.
        ASSERT_FALSE(glyphs.wantsRebuild()) << "frame " << frame;
    }
}

}  // namespace
}  // namespace talvik::console
