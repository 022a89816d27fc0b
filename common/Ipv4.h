// Ipv4.h: IPv4 addresses as the SDK, the simulator and the tools read, print and compare them,
// and the MAC texts that name a device's card. Addresses are in host byte order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin {

// How many digits a group of a dotted-decimal address may have. Every form wants exactly four
// groups of digits, each at most 255, with nothing before, between or after them but the dots.
enum class Ipv4Digits {
    NoLeadingZeros,  // "10.0.0.5", never "010.0.0.5": the form inet_pton reads and Ipv4Text prints
    UpToThree,       // one to three digits, leading zeros decimal: "010.000.000.005"
    Any,             // any number of digits, judged by value: "0000010.0.0.5"
};

std::optional<uint32_t> ParseIpv4(std::string_view text, Ipv4Digits digits);

// "a.b.c.d" without leading zeros.
std::string Ipv4Text(uint32_t address);

// Whether the ones of `netmask` come first, without a gap (0.0.0.0 and 255.255.255.255 are).
constexpr bool IsContiguousNetmask(uint32_t netmask) {
    const uint32_t hostBits = ~netmask;
    return (hostBits & (hostBits + 1)) == 0;
}

// The prefix length of a contiguous netmask; nullopt for any other.
std::optional<int> PrefixLength(uint32_t netmask);

// The netmask of a prefix length from 0 to 32; nullopt for any other.
std::optional<uint32_t> NetmaskOfPrefix(int prefixLength);

constexpr bool SameSubnet(uint32_t a, uint32_t b, uint32_t netmask) {
    return (a & netmask) == (b & netmask);
}

using MacAddress = std::array<uint8_t, 6>;

// Which separators a MAC text may have between its six groups of two hexadecimal digits (either
// case), "02:0f:00:00:00:01" or, where allowed, "02-0F-00-00-00-01" and mixed forms.
enum class MacSeparators { Colon, ColonOrDash };

std::optional<MacAddress> ParseMac(std::string_view text, MacSeparators separators);

}  // namespace quorlin
