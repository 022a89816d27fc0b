/*
 * Checks a CIDR string against the lab's address rules and splits it into address, network and
 * broadcast. IsLabAddress applies only the range test, to a bare address. Both use the same dotted
 * parser and the same range test, so they agree on what counts as a lab address.
 */
#include "LabAddress.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "Ipv4.h"
#include "LabError.h"

namespace quorlin::test {
namespace {

// These are the range bases, compared with an address's top 24 bits, so each range is one /24.
constexpr std::array<uint32_t, 3> kDocumentationRanges{0xC0000200u, 0xC6336400u, 0xCB007100u};
constexpr uint32_t kRangeMask = 0xFFFFFF00u;

std::optional<uint32_t> ParseDotted(std::string_view text) {
    return ParseIpv4(text, Ipv4Digits::NoLeadingZeros);
}

bool InDocumentationRange(uint32_t address) {
    for (const uint32_t range : kDocumentationRanges) {
        if ((address & kRangeMask) == range)
            return true;
    }
    return false;
}

}  // namespace

LabAddress ParseLabAddress(std::string_view cidr) {
    const auto fail = [&](const std::string& why) {
        return LabError("lab address \"" + std::string(cidr) + "\": " + why);
    };
    const auto slash = cidr.find('/');
    if (slash == std::string_view::npos)
        throw fail("needs a prefix length, as in 192.0.2.10/24");
    const auto address = ParseDotted(cidr.substr(0, slash));
    if (!address)
        throw fail("not a dotted IPv4 address");
    const std::string_view lengthText = cidr.substr(slash + 1);
    int length = -1;
    const auto [end, error] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    // The end check rejects trailing text such as "24x", and an empty length is rejected too.
    if (error != std::errc() || end != lengthText.data() + lengthText.size() || lengthText.empty())
        throw fail("the prefix length is not a number");
    if (!InDocumentationRange(*address))
        throw fail("only 192.0.2.0/24, 198.51.100.0/24 and 203.0.113.0/24 may be used");
    if (length < 24 || length > 30)
        throw fail("the prefix length must be 24 to 30, to keep the subnet inside its range");
    const uint32_t mask = *NetmaskOfPrefix(length);
    const uint32_t network = *address & mask;
    const uint32_t broadcast = network | ~mask;
    // This is checked last, since it needs the mask. Any prefix from 24 to 30 leaves at least two
    // host addresses between these two.
    if (*address == network || *address == broadcast)
        throw fail("is the subnet's network or broadcast address");
    return LabAddress{Ipv4Text(*address), length, Ipv4Text(network), Ipv4Text(broadcast)};
}

bool IsLabAddress(std::string_view address) {
    const auto parsed = ParseDotted(address);
    return parsed && InDocumentationRange(*parsed);
}

}  // namespace quorlin::test
