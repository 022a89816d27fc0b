// LabAddress.h: the only addresses a lab may use. They come from the three documentation
// ranges (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24), so that nothing a lab test sends can
// be meant for a real machine, and a subnet may not reach beyond the range it lies in.
#pragma once

#include <string>
#include <string_view>

namespace quorlin::test {

// One address of a lab card, with the facts tests need to aim at it.
struct LabAddress {
    std::string address;    // "192.0.2.10"
    int prefixLength = 0;   // 24 to 30
    std::string network;    // "192.0.2.0"
    std::string broadcast;  // the subnet's directed broadcast, "192.0.2.255"

    std::string Cidr() const { return address + "/" + std::to_string(prefixLength); }
};

// Parses "a.b.c.d/len". Throws LabError, saying which rule failed, unless the address lies in a
// documentation range, the prefix keeps the subnet inside that range (24 to 30; /31 and /32
// have no broadcast address) and the address is neither the subnet's network nor its broadcast.
LabAddress ParseLabAddress(std::string_view cidr);

// Whether a bare dotted address lies in one of the documentation ranges.
bool IsLabAddress(std::string_view address);

}  // namespace quorlin::test
