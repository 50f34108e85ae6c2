// Tables for the text made safe from network bytes: what the screen shows and
// what a notification carries, for markup, every kind of invalid UTF-8,
// NUL and control characters, and valid text of several scripts.
#include "base/untrusted_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "support/markup_escapes.h"

namespace talvik::base {
namespace {

using namespace std::string_literals;

const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
    const char* name;
    std::string in;
    std::string display;  // displayText
    std::string markup;   // notificationText for a server that reads markup
    std::string text;     // notificationText for one that does not
};

const Case kCases[] = {
    {"empty", "", "", "", ""},
    {"plain", "HELLO 123", "HELLO 123", "HELLO 123", "HELLO 123"},
    {"greek", "Καλημέρα", "Καλημέρα", "Καλημέρα", "Καλημέρα"},
    {"cyrillic", "Привет, мир", "Привет, мир", "Привет, мир", "Привет, мир"},
    {"cjk", "你好世界", "你好世界", "你好世界", "你好世界"},
    {"emoji", "\xF0\x9F\x93\x9F ok", "\xF0\x9F\x93\x9F ok", "\xF0\x9F\x93\x9F ok",
     "\xF0\x9F\x93\x9F ok"},
    {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF",
     "\xF4\x8F\xBF\xBF"},
    {"bold markup", "<b>x</b>", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
    {"link markup", "<a href=\"http://h/\">go</a>", "<a href=\"http://h/\">go</a>",
     "&lt;a href=\"http://h/\"&gt;go&lt;/a&gt;", "<a href=\"http://h/\">go</a>"},
    {"image markup", "<img src='/etc/x.png'/>", "<img src='/etc/x.png'/>",
     "&lt;img src='/etc/x.png'/&gt;", "<img src='/etc/x.png'/>"},
    {"entity stays literal", "&amp; &lt;", "&amp; &lt;", "&amp;amp; &amp;lt;", "&amp; &lt;"},
    {"nul", "A\0B"s,
     "A\xE2\x90\x80"
     "B",
     "AB", "AB"},
    {"only nul", "\0\0"s, "\xE2\x90\x80\xE2\x90\x80", "", ""},
    {"line feed", "A\nB",
     "A\xE2\x90\x8A"
     "B",
     "A\nB", "A\nB"},
    {"tab and cr", "\t\r", "\xE2\x90\x89\xE2\x90\x8D", "\t\r", "\t\r"},
    {"escape and unit separator", "\x1B\x1F", "\xE2\x90\x9B\xE2\x90\x9F", "\x1B\x1F", "\x1B\x1F"},
    {"del", "\x7F", "\xE2\x90\xA1", "\x7F", "\x7F"},
    {"stray continuation",
     "A\x80"
     "B",
     "A" + kFffd + "B", "A" + kFffd + "B", "A" + kFffd + "B"},
    {"overlong slash", "\xC0\xAF", kFffd + kFffd, kFffd + kFffd, kFffd + kFffd},
    {"overlong three bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd,
     kFffd + kFffd + kFffd},
    {"overlong four bytes", "\xF0\x80\x80\xAF", kFffd + kFffd + kFffd + kFffd,
     kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
    {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, kFffd + kFffd + kFffd,
     kFffd + kFffd + kFffd},
    {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd,
     kFffd + kFffd + kFffd + kFffd, kFffd + kFffd + kFffd + kFffd},
    {"F5 lead", "\xF5\x80", kFffd + kFffd, kFffd + kFffd, kFffd + kFffd},
    {"FF byte", "x\xFF", "x" + kFffd, "x" + kFffd, "x" + kFffd},
    // A character cut short is one replacement, and the byte after it survives.
    {"cut euro sign at end", "EUR \xE2\x82", "EUR " + kFffd, "EUR " + kFffd, "EUR " + kFffd},
    {"cut emoji at end", "\xF0\x9F\x93", kFffd, kFffd, kFffd},
    {"cut euro sign before ascii", "\xE2\x82<", kFffd + "<", kFffd + "&lt;", kFffd + "<"},
    {"lead byte alone at end", "ok\xC3", "ok" + kFffd, "ok" + kFffd, "ok" + kFffd},
    {"invalid next to nul", "\xC3\0"s, kFffd + "\xE2\x90\x80", kFffd, kFffd},
    // Characters that change text direction would let a page reorder what is
    // shown around them: named on screen, replaced in notifications.
    {"right-to-left override", "PAY \xE2\x80\xAE" "0001", "PAY [U+202E]0001",
     "PAY " + kFffd + "0001", "PAY " + kFffd + "0001"},
    {"embeddings and pop", "\xE2\x80\xAA" "a" "\xE2\x80\xAB" "b" "\xE2\x80\xAC",
     "[U+202A]a[U+202B]b[U+202C]", kFffd + "a" + kFffd + "b" + kFffd,
     kFffd + "a" + kFffd + "b" + kFffd},
    {"left-to-right override", "\xE2\x80\xAD" "x", "[U+202D]x", kFffd + "x", kFffd + "x"},
    {"isolates", "\xE2\x81\xA6" "\xE2\x81\xA7" "\xE2\x81\xA8" "\xE2\x81\xA9",
     "[U+2066][U+2067][U+2068][U+2069]", kFffd + kFffd + kFffd + kFffd,
     kFffd + kFffd + kFffd + kFffd},
    {"marks", "\xE2\x80\x8E" "\xE2\x80\x8F" "\xD8\x9C", "[U+200E][U+200F][U+061C]",
     kFffd + kFffd + kFffd, kFffd + kFffd + kFffd},
    // Characters that break a line (the separators and the C1 controls,
    // NEL among them) would stretch the window or fake a line under the
    // message: named on screen and in notifications alike.
    {"line separator faking a status", "HI\xE2\x80\xA8STATUS: STANDBY",
     "HI[U+2028]STATUS: STANDBY", "HI[U+2028]STATUS: STANDBY", "HI[U+2028]STATUS: STANDBY"},
    {"paragraph separators", "\xE2\x80\xA9\xE2\x80\xA9", "[U+2029][U+2029]",
     "[U+2029][U+2029]", "[U+2029][U+2029]"},
    {"next line and C1 ends", "a\xC2\x85" "b\xC2\x80\xC2\x9F", "a[U+0085]b[U+0080][U+009F]",
     "a[U+0085]b[U+0080][U+009F]", "a[U+0085]b[U+0080][U+009F]"},
    {"neighbours of the separators", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF",
     "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF",
     "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF"},
    // Their neighbours in the code charts are ordinary text and pass
    // through: the joiner, a punctuation mark, the narrow no-break space,
    // the format characters after the isolates and the Arabic semicolon.
    {"neighbours of the direction controls",
     "\xE2\x80\x8D" "\xE2\x80\xA7" "\xE2\x80\xAF" "\xE2\x81\xA5" "\xE2\x81\xAA" "\xD8\x9B",
     "\xE2\x80\x8D" "\xE2\x80\xA7" "\xE2\x80\xAF" "\xE2\x81\xA5" "\xE2\x81\xAA" "\xD8\x9B",
     "\xE2\x80\x8D" "\xE2\x80\xA7" "\xE2\x80\xAF" "\xE2\x81\xA5" "\xE2\x81\xAA" "\xD8\x9B",
     "\xE2\x80\x8D" "\xE2\x80\xA7" "\xE2\x80\xAF" "\xE2\x81\xA5" "\xE2\x81\xAA" "\xD8\x9B"},
    {"hebrew and arabic letters stay", "שלום مرحبا", "שלום مرحبا", "שלום مرحبا", "שלום مرحبا"},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UntrustedText : public ::testing::TestWithParam<Case> {};

TEST_P(UntrustedText, DisplayText) { EXPECT_EQ(displayText(GetParam().in), GetParam().display); }

TEST_P(UntrustedText, NotificationMarkup) {
    EXPECT_EQ(notificationText(GetParam().in, ServerReads::markup), GetParam().markup);
}

TEST_P(UntrustedText, NotificationText) {
    EXPECT_EQ(notificationText(GetParam().in), GetParam().text);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char c : std::string_view(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, UntrustedText, ::testing::ValuesIn(kCases), caseName);

// Every byte value 0..255 alone: the outputs are valid UTF-8 and never empty
// for the screen, so no byte vanishes from view.
TEST(UntrustedTextBytes, EverySingleByteGivesValidVisibleText) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string shown = displayText(in);
        EXPECT_FALSE(shown.empty()) << b;
        EXPECT_EQ(shown.find('\0'), std::string::npos) << b;
        // Already clean text is a fixed point of every function.
        EXPECT_EQ(displayText(shown), shown) << b;
        const std::string text = notificationText(in);
        EXPECT_EQ(notificationText(text), text) << b;
        EXPECT_EQ(text.find('\0'), std::string::npos) << b;
    }
}

// Random bytes: the screen text never holds a raw control byte or an invalid
// sequence (re-sanitising changes nothing), and the markup never holds a
// raw markup character or NUL, and reads back as the literal text.
TEST(UntrustedTextBytes, RandomBytesComeOutClean) {
    std::mt19937 rng(7777);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 64);
    for (int round = 0; round < 2000; ++round) {
        std::string in(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : in) c = static_cast<char>(byte(rng));
        const std::string shown = displayText(in);
        EXPECT_EQ(displayText(shown), shown);
        for (const char c : shown) {
            const auto u = static_cast<unsigned char>(c);
            ASSERT_TRUE(u >= 0x20 && u != 0x7F) << "raw control byte " << int(u);
        }
        for (const std::string_view breaking : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"}) {
            EXPECT_EQ(shown.find(breaking), std::string::npos);
            EXPECT_EQ(notificationText(in).find(breaking), std::string::npos);
        }
        const std::string markup = notificationText(in, ServerReads::markup);
        EXPECT_EQ(markup.find_first_of("<>"s + '\0'), std::string::npos);
        EXPECT_EQ(notificationText(markup), markup);  // valid UTF-8 without NUL
        EXPECT_EQ(talvik::testing::unescapeMarkup(markup), notificationText(in));
    }
}

}  // namespace
}  // namespace talvik::base
