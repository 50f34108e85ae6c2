// Capcodes both ways: an address to its phone-number text, and what a user
// types as a destination to the address a page goes to.
#include "addressing/capcode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace talvik::addressing {
namespace {

IpAddress v6(std::initializer_list<int> values) {
    std::array<std::uint8_t, 16> b{};
    std::size_t i = 0;
    for (int v : values) b[i++] = static_cast<std::uint8_t>(v);
    return IpAddress::v6(b);
}

// Dotted text written independently of the code under test.
std::string dottedOf(std::uint32_t n) {
    return std::to_string(n >> 24) + "." + std::to_string(n >> 16 & 0xff) + "." +
           std::to_string(n >> 8 & 0xff) + "." + std::to_string(n & 0xff);
}

struct PhoneCase {
    std::optional<IpAddress> address;
    std::string capcode;
};

TEST(IpToPhoneNumber, Table) {
    const std::uint8_t threeBytes[] = {192, 168, 1};
    const PhoneCase cases[] = {
        {std::nullopt, "UNKNOWN"},
        {IpAddress::v4(192, 168, 1, 10), "(323) 223-5786"},
        {IpAddress::v4(127, 0, 0, 1), "(213) 070-6433"},
        {IpAddress::v4(10, 0, 0, 1), "(016) 777-2161"},
        {IpAddress::v4(0, 0, 0, 0), "(000) 000-0000"},
        {IpAddress::v4(0, 0, 0, 1), "(000) 000-0001"},
        {IpAddress::v4(255, 255, 255, 255), "(429) 496-7295"},
        // Past the signed 32-bit range: no sign, no overflow.
        {IpAddress::v4(127, 255, 255, 255), "(214) 748-3647"},
        {IpAddress::v4(128, 0, 0, 0), "(214) 748-3648"},
        // IPv4-mapped gives the same capcode as the plain address.
        {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 10}), "(323) 223-5786"},
        // Plain IPv6: its last four bytes.
        {v6({0x20, 1, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0xa8, 0x01, 0x0a}),
         "(323) 223-5786"},
        {v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "(000) 000-0000"},
        {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), "(000) 000-0001"},
        // No caller passes other lengths; they have no number to show.
        {IpAddress{}, "UNKNOWN"},
        {IpAddress::fromBytes(threeBytes, 3), "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address ? ipToText(*c.address) : "none");
        EXPECT_EQ(ipToPhoneNumber(c.address), c.capcode);
    }
}

struct TargetCase {
    std::string typed;
    std::string destination;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << testing::PrintToString(c.typed); }

class ResolveTarget : public testing::TestWithParam<TargetCase> {};

TEST_P(ResolveTarget, Table) { EXPECT_EQ(resolveTarget(GetParam().typed), GetParam().destination); }

INSTANTIATE_TEST_SUITE_P(Capcodes, ResolveTarget,
                         testing::Values(TargetCase{"(323) 223-5786", "192.168.1.10"},
                                         TargetCase{"3232235786", "192.168.1.10"},
                                         TargetCase{"323-223-5786 ", "192.168.1.10"},
                                         TargetCase{"(213) 070-6433", "127.0.0.1"},
                                         TargetCase{"0", "0.0.0.0"}, TargetCase{"12", "0.0.0.12"},
                                         TargetCase{"(000) 000-0000", "0.0.0.0"},
                                         TargetCase{"4294967295", "255.255.255.255"},
                                         TargetCase{"000000000004294967295", "255.255.255.255"},
                                         TargetCase{"call 5 now", "0.0.0.5"}));

// Text that is an address already comes back exactly as typed.
INSTANTIATE_TEST_SUITE_P(Addresses, ResolveTarget,
                         testing::Values(TargetCase{"192.168.1.10", "192.168.1.10"},
                                         TargetCase{"0.0.0.0", "0.0.0.0"}, TargetCase{"::1", "::1"},
                                         TargetCase{"::ffff:192.168.1.10", "::ffff:192.168.1.10"},
                                         TargetCase{"2001:DB8::1", "2001:DB8::1"}));

// Near-addresses are not addresses: only their digits count.
INSTANTIATE_TEST_SUITE_P(
    NearAddresses, ResolveTarget,
    testing::Values(TargetCase{" 10.0.0.5", "0.0.39.21"}, TargetCase{"10.0.0.5 ", "0.0.39.21"},
                    TargetCase{"01.2.3.4", "0.0.4.210"}, TargetCase{"256.1.1.1", "0.3.232.111"},
                    TargetCase{"fe80::1%eth0", "0.0.31.74"}, TargetCase{"[::1]", "0.0.0.1"}));

INSTANTIATE_TEST_SUITE_P(NoDestination, ResolveTarget,
                         testing::Values(TargetCase{"", ""}, TargetCase{"abc", ""},
                                         TargetCase{"() -", ""}, TargetCase{"   ", ""},
                                         TargetCase{"::x", ""}));

// Digits past 32 bits: the typed text goes on as it stands.
INSTANTIATE_TEST_SUITE_P(TooLarge, ResolveTarget,
                         testing::Values(TargetCase{"4294967296", "4294967296"},
                                         TargetCase{"(429) 496-7296", "(429) 496-7296"},
                                         TargetCase{"42949672950", "42949672950"},
                                         TargetCase{"99999999999", "99999999999"},
                                         TargetCase{std::string(10000, '9'),
                                                    std::string(10000, '9')}));

// Only ASCII digits count, never a byte of a multi-byte character:
// Arabic-Indic digits U+0661..U+0663, fullwidth digits U+FF11, U+FF12, a pager.
INSTANTIATE_TEST_SUITE_P(Unicode, ResolveTarget,
                         testing::Values(TargetCase{"\u0661\u0662\u0663", ""},
                                         TargetCase{"\uFF11\uFF12", ""},
                                         TargetCase{"\u06612\u0663", "0.0.0.2"},
                                         TargetCase{"\uFF117\uFF12", "0.0.0.7"},
                                         TargetCase{"\U0001F4DF42", "0.0.0.42"}));

// Raw bytes, spelled out because hex escapes would swallow a following digit.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}

// Malformed UTF-8 never swallows a following digit nor reads past the end.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, ResolveTarget,
    testing::Values(
        TargetCase{bytes({0xff}) + "1" + bytes({0xfe}) + "2", "0.0.0.12"},
        TargetCase{bytes({0xc3}) + "5", "0.0.0.5"},              // lead byte, then a digit
        TargetCase{bytes({0xe2, 0x82}) + "9", "0.0.0.9"},        // truncated three-byte character
        TargetCase{bytes({0xf0, 0x9f, 0x93}) + "3", "0.0.0.3"},  // truncated four-byte character
        TargetCase{"12" + bytes({0xe2, 0x82}), "0.0.0.12"},      // truncated at the very end
        TargetCase{bytes({0x80, 0x80}) + "8", "0.0.0.8"},        // stray continuation bytes
        TargetCase{bytes({0xc0, 0xb1}), ""},                     // overlong form of "1"
        TargetCase{bytes({0xed, 0xa0, 0x80}) + "6", "0.0.0.6"},  // encoded surrogate
        TargetCase{bytes({0xf5, 0x80, 0x80, 0x80}) + "4", "0.0.0.4"},  // past U+10FFFF
        TargetCase{"1" + bytes({0}) + "2", "0.0.0.12"}));

TEST(ResolveTargetLong, LeadingZerosOfAnyLengthAreAllowed) {
    EXPECT_EQ(resolveTarget(std::string(100000, '0') + "7"), "0.0.0.7");
    EXPECT_EQ(resolveTarget(std::string(100000, '0') + "4294967296"),
              std::string(100000, '0') + "4294967296");
}

// Every station's capcode leads back to it: boundaries and a seeded sample.
TEST(CapcodeRoundTrip, ResolveTargetInvertsIpToPhoneNumber) {
    std::vector<std::uint32_t> values = {0u,          1u,          255u,        256u,
                                         65535u,      65536u,      16777215u,   16777216u,
                                         999999999u,  1000000000u, 2147483647u, 2147483648u,
                                         3232235786u, 4294967294u, 4294967295u};
    std::mt19937 random(20240611);
    for (int i = 0; i < 1000000; ++i) values.push_back(static_cast<std::uint32_t>(random()));

    for (const std::uint32_t n : values) {
        const std::string capcode = ipToPhoneNumber(IpAddress::v4(n));
        ASSERT_EQ(capcode.size(), 14u) << n;
        ASSERT_EQ(resolveTarget(capcode), dottedOf(n)) << capcode;
        ASSERT_EQ(resolveTarget(dottedOf(n)), dottedOf(n));
    }
}

}  // namespace
}  // namespace talvik::addressing
