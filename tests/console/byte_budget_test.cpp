// The payload's byte budget: a message never grows past what one
// datagram carries whole, counted in bytes, with the squelch's framing, and
// a character is never cut.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/headless_console.h"
#include "link/datagram.h"

namespace talvik::console {
namespace {

using testing::HeadlessConsole;

struct PrefixCase {
    const char* name;
    std::string_view text;
    std::size_t maxBytes;
    std::string_view expected;
};

// U+00E9 is 2 bytes, U+20AC 3, U+1F600 4; U+0301 a combining accent.
const PrefixCase kPrefixCases[] = {
    {"fits whole", "ABC", 3, "ABC"},
    {"ASCII cut anywhere", "ABCDEF", 4, "ABCD"},
    {"no room", "ABC", 0, ""},
    {"two-byte character kept out whole", "A\xC3\xA9", 2, "A"},
    {"two-byte character fits", "A\xC3\xA9", 3, "A\xC3\xA9"},
    {"three-byte character not split after 1", "\xE2\x82\xAC", 1, ""},
    {"three-byte character not split after 2", "\xE2\x82\xAC", 2, ""},
    {"emoji beyond U+FFFF not split", "AB\xF0\x9F\x98\x80", 5, "AB"},
    {"emoji beyond U+FFFF fits", "AB\xF0\x9F\x98\x80", 6, "AB\xF0\x9F\x98\x80"},
    {"combining mark is a character of its own", "e\xCC\x81", 2, "e"},
    {"right-to-left text cut between letters", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 5,
     "\xD7\xA9\xD7\x9C"},
};

TEST(WholeCharacterPrefix, NeverCutsACharacter) {
    for (const PrefixCase& c : kPrefixCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wholeCharacterPrefix(c.text, c.maxBytes), c.expected);
    }
}

class PayloadBudget : public ::testing::Test {
protected:
    HeadlessConsole h;
    ConsoleModel& c = h.m();

    // What typing `text` into a payload entry holding `current` bytes keeps.
    std::string fits(std::size_t current, std::string_view text) {
        return std::string(c.fittingPayload(current, text));
    }
};

TEST_F(PayloadBudget, WithoutASecretTheMessageFillsTheDatagram) {
    const std::string pasted(1500, 'A');
    EXPECT_EQ(fits(0, pasted).size(), link::RX_BUFFER_SIZE);
    EXPECT_EQ(fits(1024, "A"), "");
    c.setSquelch(false, "SECRET");  // kept, but not sent while the squelch is off
    EXPECT_EQ(fits(0, pasted).size(), link::RX_BUFFER_SIZE);
}

TEST_F(PayloadBudget, TheSecretAndSeparatorTakeTheirShare) {
    c.setSquelch(true, "SECRET");  // 6 bytes and "::"
    const std::string pasted(1500, 'A');
    const std::string kept = fits(0, pasted);
    EXPECT_EQ(kept.size(), 1016u);
    // The whole datagram, framing included, is exactly what a receiver reads.
    EXPECT_EQ(link::frameOutgoing(kept, c.state()->readSquelch()).size(), link::RX_BUFFER_SIZE);
    EXPECT_EQ(fits(1016, "A"), "");

    // A changed secret changes the budget of the next insertion.
    c.setSquelch(true, "A LONGER SECRET");
    EXPECT_EQ(fits(0, pasted).size(), 1024u - 15 - 2);
    c.setSquelch(false, "A LONGER SECRET");
    EXPECT_EQ(fits(0, pasted).size(), 1024u);
}

TEST_F(PayloadBudget, AnEmojiAtTheEdgeStaysOutWhole) {
    c.setSquelch(true, "K");  // budget 1021
    const std::string emoji = "\xF0\x9F\x93\x9F";  // U+1F4DF PAGER
    EXPECT_EQ(fits(1018, emoji), "");
    EXPECT_EQ(fits(1017, emoji), emoji);
    EXPECT_EQ(fits(1016, "AB" + emoji), "AB");
}

}  // namespace
}  // namespace talvik::console
