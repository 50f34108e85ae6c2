// The UTF-8 decoder against Unicode's own definition: the table of
// well-formed byte sequences, read here as ranges, decides both what is
// valid and how long each maximal ill-formed subpart is; the worked examples
// of the standard's U+FFFD substitution pin the one-replacement-per-subpart
// rule; and every scalar value encodes and decodes back to itself.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace talvik::base {
namespace {

// Well-formed UTF-8 byte sequences, one row per lead byte range: each byte's
// allowed range in order.
struct Range {
    unsigned char lo, hi;
};
const std::vector<std::vector<Range>> kWellFormed = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

// How many leading bytes of s match the row, at most the row's length.
std::size_t matching(const std::vector<Range>& row, std::string_view s) {
    std::size_t k = 0;
    while (k < row.size() && k < s.size()) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c < row[k].lo || c > row[k].hi) break;
        ++k;
    }
    return k;
}

// The expected first step of a non-empty text, from the table alone: a whole
// row matched is a character; otherwise the longest start of any row that
// matches is the maximal ill-formed subpart, at least one byte.
struct Expected {
    std::size_t length;
    bool valid;
};
Expected expectedStep(std::string_view s) {
    std::size_t longest = 1;
    for (const auto& row : kWellFormed) {
        const std::size_t k = matching(row, s);
        if (k == row.size()) return {k, true};
        longest = std::max(longest, k);
    }
    return {longest, false};
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += static_cast<char>(v);
    return s;
}

// Every start of two bytes, each followed by third and fourth bytes at the
// edges of the continuation range and outside it, cut at every length.
TEST(Utf8Decoder, AgreesWithTheTableOfWellFormedSequences) {
    const unsigned char tails[] = {0x41, 0x7F, 0x80, 0x9F, 0xBF, 0xC0, 0xFF};
    for (int b0 = 0; b0 < 256; ++b0) {
        for (int b1 = 0; b1 < 256; ++b1) {
            for (const unsigned char b2 : tails) {
                for (const unsigned char b3 : tails) {
                    const std::string full = bytesOf({b0, b1, b2, b3});
                    for (std::size_t cut = 1; cut <= full.size(); ++cut) {
                        const std::string_view s(full.data(), cut);
                        const Utf8Step step = decodeUtf8(s);
                        const Expected expected = expectedStep(s);
                        ASSERT_EQ(step.valid, expected.valid) << testing::PrintToString(s);
                        ASSERT_EQ(step.length, expected.length) << testing::PrintToString(s);
                        if (!step.valid) {
                            ASSERT_EQ(std::uint32_t{step.codePoint}, 0xFFFDu);
                        }
                    }
                }
            }
        }
    }
}

TEST(Utf8Decoder, EveryScalarValueRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string encoded;
        appendUtf8(encoded, cp);
        const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        const auto value = static_cast<std::uint32_t>(cp);
        ASSERT_EQ(encoded.size(), length) << std::hex << value;
        const Utf8Step step = decodeUtf8(encoded + "A");
        ASSERT_TRUE(step.valid) << std::hex << value;
        ASSERT_EQ(std::uint32_t{step.codePoint}, value);
        ASSERT_EQ(step.length, length);
        ASSERT_TRUE(isValidUtf8(encoded));
    }
}

// What a whole text decodes to: its characters, U+FFFD for each ill-formed
// subpart.
std::u32string decodeAll(std::string_view s) {
    std::u32string out;
    while (!s.empty()) {
        const Utf8Step step = decodeUtf8(s);
        out += step.codePoint;
        s.remove_prefix(step.length);
    }
    return out;
}

struct SubpartCase {
    const char* name;
    std::string in;
    std::u32string out;
};

void PrintTo(const SubpartCase& c, std::ostream* os) { *os << c.name; }

class Utf8Subparts : public testing::TestWithParam<SubpartCase> {};

TEST_P(Utf8Subparts, OneReplacementPerMaximalSubpart) {
    EXPECT_EQ(decodeAll(GetParam().in), GetParam().out);
    EXPECT_FALSE(isValidUtf8(GetParam().in));
}

constexpr char32_t R = kReplacementCharacter;

// The worked examples of the Unicode Standard's U+FFFD substitution practice.
INSTANTIATE_TEST_SUITE_P(
    Unicode, Utf8Subparts,
    testing::Values(
        SubpartCase{"mixed",
                    bytesOf({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80,
                             0xBF, 0x64}),
                    {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}},
        SubpartCase{"non-shortest forms",
                    bytesOf({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}),
                    {R, R, R, R, R, R, R, R, U'A'}},
        SubpartCase{"surrogates", bytesOf({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}),
                    {R, R, R, R, R, R, R, R, U'A'}},
        SubpartCase{"other ill-formed",
                    bytesOf({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}),
                    {R, R, R, R, R, U'A', R, R, U'B'}},
        SubpartCase{"truncated", bytesOf({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}),
                    {R, R, R, R, U'A'}}),
    [](const testing::TestParamInfo<SubpartCase>& info) {
        std::string name = info.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(Utf8Decoder, ScanReportsCharactersAndSubpartsInOrder) {
    const std::string in = "a" + bytesOf({0xE2, 0x82}) + "\xE2\x82\xAC" + bytesOf({0x80});
    std::vector<std::string> seen;
    scanUtf8(
        in, [&](std::string_view ch) { seen.emplace_back(ch); }, [&] { seen.emplace_back("?"); });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "?", "\xE2\x82\xAC", "?"}));
    EXPECT_EQ(decodeUtf8("").length, 0u);
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(std::string("a\0b", 3)));  // NUL is a character
}

}  // namespace
}  // namespace talvik::base
