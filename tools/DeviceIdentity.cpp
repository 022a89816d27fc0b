/*
 * Tells discovered devices apart by serial number and MAC together, parses MAC text, and checks
 * that a mask is an address whose ones come first. The comparisons read the report's fixed fields
 * through FieldText, and AddressPlan uses them to match plan keys and spot duplicate reports.
 */
#include "DeviceIdentity.h"

#include <netinet/ether.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "DeviceRecord.h"
#include "Ipv4.h"
#include "Readdress.h"

namespace quorlin::tools {

bool SameMac(const DiscoveredDevice& a, const DiscoveredDevice& b) {
    // Every MAC byte is compared, so two all-zero MACs are equal, and SameDevice then rests on the
    // SN alone.
    return std::memcmp(a.Eth0.MAC, b.Eth0.MAC, sizeof a.Eth0.MAC) == 0;
}

bool HasMac(const DiscoveredDevice& device) {
    return std::any_of(std::begin(device.Eth0.MAC), std::end(device.Eth0.MAC),
                       [](uint8_t byte) { return byte != 0; });
}

bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b) {
    return FieldText(a.SN) == FieldText(b.SN) && SameMac(a, b);
}

std::optional<std::array<uint8_t, 6>> ParseMacText(std::string_view text) {
    // ether_aton_r needs a NUL-terminated string, which a string_view need not be.
    const std::string terminated(text);
    ether_addr parsed{};
    // A null result means the text was refused as a MAC.
    if (::ether_aton_r(terminated.c_str(), &parsed) == nullptr)
        return std::nullopt;
    std::array<uint8_t, 6> mac{};
    std::copy(std::begin(parsed.ether_addr_octet), std::end(parsed.ether_addr_octet), mac.begin());
    return mac;
}

std::string MaskProblem(std::string_view text) {
    if (std::string problem = AddressProblem(text); !problem.empty())
        return problem;
    // An empty problem from AddressProblem means the text is an address, so the value can be
    // dereferenced here.
    if (!IsContiguousNetmask(*AddressValue(text)))
        return std::string("'") + std::string(text) +
               "' is not a netmask: its ones must come first, without a gap";
    return {};
}

std::string AddressesText(const DiscoveredDevice& device) {
    return std::string(FieldText(device.Eth0.IP)) + ' ' + std::string(FieldText(device.Eth0.Mask)) +
           ' ' + std::string(FieldText(device.Eth0.GW));
}

}  // namespace quorlin::tools
