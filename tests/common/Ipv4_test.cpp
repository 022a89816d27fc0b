/*
 * Tests the IPv4 and MAC helpers: ParseIpv4 under three rules for digit groups, Ipv4Text printing
 * back, conversion between prefix length and netmask, the subnet comparison, and ParseMac under
 * two separator sets. Most tests are tables run through every mode at once, so one row shows how
 * the same text fares under each rule.
 */
#include "Ipv4.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using quorlin::Ipv4Digits;
using quorlin::MacAddress;
using quorlin::MacSeparators;

// Packs four octets with the first in the top byte; Ip(192, 0, 2, 9) is 0xC0000209.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// An empty optional, for rows that must be refused.
constexpr std::optional<uint32_t> kNone;

TEST(Ipv4, ParsesEachDigitForm) {
    // The three expectations are the results under NoLeadingZeros, UpToThree and Any, in that
    // order.
    struct Case {
        std::string text;
        std::optional<uint32_t> noLeadingZeros;
        std::optional<uint32_t> upToThree;
        std::optional<uint32_t> any;
    };
    const Case cases[] = {
        {"192.0.2.9", Ip(192, 0, 2, 9), Ip(192, 0, 2, 9), Ip(192, 0, 2, 9)},
        {"0.0.0.0", 0u, 0u, 0u},
        {"255.255.255.255", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"010.001.000.009", kNone, Ip(10, 1, 0, 9), Ip(10, 1, 0, 9)},
        {"10.0.0.00", kNone, Ip(10, 0, 0, 0), Ip(10, 0, 0, 0)},
        {"0010.0.0.5", kNone, kNone, Ip(10, 0, 0, 5)},
        {"1.2.3.0000000000000000000004", kNone, kNone, Ip(1, 2, 3, 4)},
        // Out of range, however it is written.
        {"256.0.0.1", kNone, kNone, kNone},
        {"1.2.3.0256", kNone, kNone, kNone},
        {"1.2.3.99999999999999999999", kNone, kNone, kNone},
        // Not four groups of digits.
        {"", kNone, kNone, kNone},
        {"...", kNone, kNone, kNone},
        {"1.2.3", kNone, kNone, kNone},
        {"1.2.3.4.5", kNone, kNone, kNone},
        {"1..2.3", kNone, kNone, kNone},
        {"1.2.3.", kNone, kNone, kNone},
        {".1.2.3", kNone, kNone, kNone},
        {" 1.2.3.4", kNone, kNone, kNone},
        {"1.2.3.4 ", kNone, kNone, kNone},
        {"1.2.3.-4", kNone, kNone, kNone},
        {"1.2.3.+4", kNone, kNone, kNone},
        {"1.2.3.0x4", kNone, kNone, kNone},
        {"a.b.c.d", kNone, kNone, kNone},
        {"1.2.3.4:80", kNone, kNone, kNone},
        {std::string("1.2.3.4\0", 8), kNone, kNone, kNone},
    };
    for (const Case& c : cases) {
        // Each text is run under all three modes.
        EXPECT_EQ(ParseIpv4(c.text, Ipv4Digits::NoLeadingZeros), c.noLeadingZeros) << c.text;
        EXPECT_EQ(ParseIpv4(c.text, Ipv4Digits::UpToThree), c.upToThree) << c.text;
        EXPECT_EQ(ParseIpv4(c.text, Ipv4Digits::Any), c.any) << c.text;
    }
}

// Every printed address parses back under the strictest mode, so Ipv4Text writes no leading zeros.
TEST(Ipv4, PrintsWhatItParses) {
    for (const uint32_t address : {0u, Ip(127, 0, 0, 1), Ip(192, 0, 2, 10), 0xFFFFFFFFu}) {
        const std::string text = quorlin::Ipv4Text(address);
        EXPECT_EQ(ParseIpv4(text, Ipv4Digits::NoLeadingZeros), address) << text;
    }
    EXPECT_EQ(quorlin::Ipv4Text(Ip(10, 0, 0, 5)), "10.0.0.5");
}

// Prefix n is n one bits counted from the top: 24 gives 0xFFFFFF00, 0 gives 0 and 32 gives all
// ones. A prefix below 0 or above 32 has no netmask.
TEST(Ipv4, PrefixAndNetmaskBothWays) {
    struct Case {
        int prefix;
        uint32_t netmask;
    };
    const Case cases[] = {
        {0, 0u},           {1, 0x80000000u},  {8, 0xFF000000u},
        {24, 0xFFFFFF00u}, {31, 0xFFFFFFFEu}, {32, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(quorlin::IsContiguousNetmask(c.netmask)) << c.prefix;
        EXPECT_EQ(quorlin::PrefixLength(c.netmask), c.prefix);
        EXPECT_EQ(quorlin::NetmaskOfPrefix(c.prefix), c.netmask) << c.prefix;
    }
    EXPECT_EQ(quorlin::NetmaskOfPrefix(-1), kNone);
    EXPECT_EQ(quorlin::NetmaskOfPrefix(33), kNone);
}

// A netmask has a prefix only when its one bits run unbroken from the top. 0xFF00FF00 has a gap,
// 0x00FFFFFF, 0x7FFFFFFF and 1 start with a zero, and 0xFFFFFF01 has a stray low bit.
TEST(Ipv4, NetmasksWithAGapHaveNoPrefix) {
    for (const uint32_t netmask : {0xFF00FF00u, 0x00FFFFFFu, 0xFFFFFF01u, 0x7FFFFFFFu, 1u}) {
        EXPECT_FALSE(quorlin::IsContiguousNetmask(netmask)) << std::hex << netmask;
        EXPECT_EQ(quorlin::PrefixLength(netmask), std::nullopt) << std::hex << netmask;
    }
}

TEST(Ipv4, SameSubnetComparesTheNetworkBitsOnly) {
    struct Case {
        uint32_t a;
        uint32_t b;
        uint32_t netmask;
        bool same;
    };
    const Case cases[] = {
        {Ip(192, 0, 2, 1), Ip(192, 0, 2, 254), 0xFFFFFF00u, true},
        {Ip(192, 0, 2, 1), Ip(192, 0, 3, 1), 0xFFFFFF00u, false},
        {Ip(192, 0, 2, 1), Ip(192, 0, 3, 1), 0xFFFF0000u, true},
        {Ip(192, 0, 2, 1), Ip(192, 0, 2, 2), 0xFFFFFFFFu, false},
        {Ip(192, 0, 2, 1), Ip(203, 0, 113, 1), 0u, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorlin::SameSubnet(c.a, c.b, c.netmask), c.same) << quorlin::Ipv4Text(c.b);
}

// A MAC text must be six groups of exactly two hex digits, in either case. Colon takes only ':',
// while ColonOrDash also takes '-', mixed within one text. Single digits, five or seven groups,
// three digits, dots, no separators, non-hex characters, a sign or a space fail in both modes.
TEST(Ipv4, ParsesMacTexts) {
    // The six bytes each accepted row must give, in text order.
    constexpr MacAddress kMac{0x02, 0x0f, 0xa0, 0x00, 0x00, 0xff};
    constexpr std::optional<MacAddress> kNoMac;
    struct Case {
        const char* text;
        std::optional<MacAddress> colon;
        std::optional<MacAddress> colonOrDash;
    };
    const Case cases[] = {
        {"02:0f:a0:00:00:ff", kMac, kMac},        {"02:0F:A0:00:00:FF", kMac, kMac},
        {"02-0f-a0-00-00-ff", kNoMac, kMac},      {"02-0f:a0-00:00-ff", kNoMac, kMac},
        {"2:f:a0:0:0:ff", kNoMac, kNoMac},        {"02:0f:a0:00:00", kNoMac, kNoMac},
        {"02:0f:a0:00:00:ff:01", kNoMac, kNoMac}, {"02:0f:a0:00:00:fff", kNoMac, kNoMac},
        {"02.0f.a0.00.00.ff", kNoMac, kNoMac},    {"020fa00000ff", kNoMac, kNoMac},
        {"02:0f:a0:00:00:fg", kNoMac, kNoMac},    {"02:0f:a0:00:00:+f", kNoMac, kNoMac},
        {"02:0f:a0:00:00: f", kNoMac, kNoMac},    {"", kNoMac, kNoMac},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseMac(c.text, MacSeparators::Colon), c.colon) << c.text;
        EXPECT_EQ(ParseMac(c.text, MacSeparators::ColonOrDash), c.colonOrDash) << c.text;
    }
}

}  // namespace
