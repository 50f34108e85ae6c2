// IP address values: which typed texts are addresses (the strictness table),
// the text form shown to users, and the IPv4 form that capcodes and the
// frequency list rely on.
#include "addressing/ip_address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace talvik::addressing {
namespace {

std::array<std::uint8_t, 16> bytes16(std::initializer_list<int> values) {
    std::array<std::uint8_t, 16> b{};
    std::size_t i = 0;
    for (int v : values) b[i++] = static_cast<std::uint8_t>(v);
    return b;
}

IpAddress mapped(int a, int b, int c, int d) {
    return IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d}));
}

struct ParseCase {
    std::string text;
    IpAddress expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class ParseIpAddress : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseIpAddress, ReadsTheStandardForms) {
    EXPECT_EQ(parseIpAddress(GetParam().text), GetParam().expected);
}

const IpAddress kLoopback6 =
    IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));

INSTANTIATE_TEST_SUITE_P(
    Table, ParseIpAddress,
    testing::Values(
        // Dotted IPv4, boundaries of each part.
        ParseCase{"192.168.1.10", IpAddress::v4(192, 168, 1, 10)},
        ParseCase{"0.0.0.0", IpAddress::v4(0, 0, 0, 0)},
        ParseCase{"255.255.255.255", IpAddress::v4(255, 255, 255, 255)},
        ParseCase{"1.20.199.250", IpAddress::v4(1, 20, 199, 250)},
        // IPv6 in its standard forms.
        ParseCase{"::1", kLoopback6}, ParseCase{"::", IpAddress::v6({})},
        ParseCase{"2001:db8::c0a8:10a", IpAddress::v6(bytes16({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0xc0, 0xa8, 1, 10}))},
        ParseCase{"2001:DB8:0:0:0:0:C0A8:010A",
                  IpAddress::v6(bytes16({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0xa8, 1,
                                         10}))},
        ParseCase{"::ffff:192.168.1.10", mapped(192, 168, 1, 10)},
        ParseCase{"1:2:3:4:5:6:1.2.3.4",
                  IpAddress::v6(bytes16({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}))},
        ParseCase{"::1.2.3.4",
                  IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}))},
        ParseCase{"1:2:3:4:5:6:7::",
                  IpAddress::v6(bytes16({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}))},
        // The longest text an address has.
        ParseCase{"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255",
                  IpAddress::v6(bytes16({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}))}));

// Texts that are no address: the strictness rules, each by example.
TEST(ParseIpAddressStrictness, RefusesEverythingElse) {
    const std::string texts[] = {
        // A dotted part above 255.
        "256.1.1.1", "1.1.1.256", "1.1.1.1000",
        // Leading zeros would read as octal elsewhere; never an address here.
        "01.2.3.4", "1.2.3.00", "1.2.3.010", "::ffff:01.2.3.4", "::ffff:1.2.3.04",
        // Anything around or missing.
        " 10.0.0.5", "10.0.0.5 ", "10.0.0.5\n", "1.2.3", "1.2.3.4.5", "1..3.4", ".1.2.3",
        "1.2.3.", "+1.2.3.4", "1.2.3.-4", "", " ::1", "::1 ", "::ffff:1.2.3",
        // Shorthands, hex and plain numbers that other parsers take.
        "127.1", "0x1.2.3.4", "3232235786", "\uFF11.2.3.4" /* a fullwidth digit */,
        "localhost",
        // Prefixes, ports, zones, brackets.
        "1.2.3.4/24", "1.2.3.4:7777", "1.2.3.4%eth0", "[1.2.3.4]", "fe80::1%eth0", "fe80::1%1",
        "fe80::1%", "::1/128", "[::1]", "[::1]:7777",
        // Broken IPv6 grammar.
        "1::2::3", "1:2:3:4:5:6:7:8:9", "00001::",
        // One character longer than any address, and far longer.
        "0ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255", "::" + std::string(100, '0'),
        // A NUL ends the text for C functions, not for the parser.
        std::string("1.2.3.4\0", 8), std::string("::1\0", 4)};
    for (const std::string& text : texts) {
        EXPECT_EQ(parseIpAddress(text), std::nullopt) << testing::PrintToString(text);
    }
}

struct TextCase {
    IpAddress address;
    std::string text;
};

TEST(IpToText, StandardTextForms) {
    const TextCase cases[] = {
        {IpAddress::v4(192, 168, 1, 10), "192.168.1.10"},
        {IpAddress::v4(0, 0, 0, 0), "0.0.0.0"},
        {IpAddress::v4(255, 255, 255, 255), "255.255.255.255"},
        {mapped(1, 2, 3, 4), "1.2.3.4"},
        {kLoopback6, "::1"},
        {IpAddress::v6({}), "::"},
        {IpAddress::v6(bytes16({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0xa8, 1, 10})),
         "2001:db8::c0a8:10a"},
        // A single zero group is not compressed; of equal runs the first is.
        {IpAddress::v6(bytes16({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1})),
         "2001:db8:0:1:1:1:1:1"},
        {IpAddress::v6(bytes16({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1})),
         "2001:db8::1:0:0:1"},
        // The longer run wins even when it comes second.
        {IpAddress::v6(bytes16({0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1})), "1:0:0:1::1"},
        {IpAddress::v6(bytes16({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "fe80::"},
        // Only the ::ffff: prefix makes an address IPv4-mapped; the old
        // IPv4-compatible block keeps a dotted tail but no IPv4 form.
        {IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4})), "::1.2.3.4"},
        {IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})), "::100"},
        {IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 1, 2, 3, 4})),
         "::1:ffff:102:304"},
    };
    for (const auto& c : cases) EXPECT_EQ(ipToText(c.address), c.text);
    EXPECT_EQ(ipToText(IpAddress{}), "");
}

// Whatever the bytes, the text parses back to the same address.
TEST(IpToText, RandomIpv6TextParsesBack) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::bernoulli_distribution zeroGroup(0.5);
    for (int i = 0; i < 50000; ++i) {
        std::array<std::uint8_t, 16> b{};
        for (int g = 0; g < 8; ++g) {
            if (zeroGroup(random)) continue;  // many zero runs of every length
            b[2 * g] = static_cast<std::uint8_t>(byte(random));
            b[2 * g + 1] = static_cast<std::uint8_t>(byte(random));
        }
        const IpAddress address = IpAddress::v6(b);
        const std::string text = ipToText(address);
        const auto parsed = parseIpAddress(text);
        ASSERT_TRUE(parsed) << text;
        if (address.ipv4Form()) {
            ASSERT_EQ(parsed->ipv4Form(), address.ipv4Form()) << text;
        } else {
            ASSERT_EQ(*parsed, address) << text;
            ASSERT_EQ(text.find(":::"), std::string::npos);
        }
    }
}

TEST(IpAddressValue, Ipv4FormAndLoopback) {
    struct Case {
        IpAddress address;
        std::optional<std::array<std::uint8_t, 4>> v4;
        bool loopback;
    };
    const Case cases[] = {
        {IpAddress::v4(10, 0, 0, 1), std::array<std::uint8_t, 4>{10, 0, 0, 1}, false},
        {IpAddress::v4(127, 0, 0, 1), std::array<std::uint8_t, 4>{127, 0, 0, 1}, true},
        {IpAddress::v4(127, 255, 255, 254), std::array<std::uint8_t, 4>{127, 255, 255, 254}, true},
        {IpAddress::v4(128, 0, 0, 1), std::array<std::uint8_t, 4>{128, 0, 0, 1}, false},
        {IpAddress::v4(126, 255, 255, 255), std::array<std::uint8_t, 4>{126, 255, 255, 255}, false},
        {mapped(127, 0, 0, 1), std::array<std::uint8_t, 4>{127, 0, 0, 1}, true},
        {mapped(192, 168, 1, 10), std::array<std::uint8_t, 4>{192, 168, 1, 10}, false},
        // ::1 is IPv6 loopback, outside 127.0.0.0/8, and has no IPv4 form.
        {kLoopback6, std::nullopt, false},
        {IpAddress::v6(bytes16({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 127, 0, 0, 1})),
         std::nullopt, false},
        {IpAddress{}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ipToText(c.address));
        EXPECT_EQ(c.address.ipv4Form(), c.v4);
        EXPECT_EQ(c.address.isLoopbackV4(), c.loopback);
    }
}

TEST(IpAddressValue, ConstructorsAgree) {
    EXPECT_EQ(IpAddress::v4(0xc0a8010au), IpAddress::v4(192, 168, 1, 10));
    EXPECT_EQ(IpAddress::v4(0u), IpAddress::v4(0, 0, 0, 0));
    EXPECT_EQ(IpAddress::v4(0xffffffffu), IpAddress::v4(255, 255, 255, 255));
    const std::uint8_t raw[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
    EXPECT_EQ(IpAddress::fromBytes(raw, 16), mapped(1, 2, 3, 4));
    EXPECT_EQ(IpAddress::fromBytes(raw + 12, 4), IpAddress::v4(1, 2, 3, 4));
    EXPECT_NE(mapped(1, 2, 3, 4), IpAddress::v4(1, 2, 3, 4));  // same IPv4 form, other value
    EXPECT_EQ(IpAddress::fromBytes(raw, 40).size(), 16u);
}

}  // namespace
}  // namespace talvik::addressing
