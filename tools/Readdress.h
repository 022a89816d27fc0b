// Readdress.h: the change the window's "Modify" sends, made from a reported device and three
// new address texts, under the window's own address rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OnvifState.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

struct NewAddresses {
    std::string ip;
    std::string mask;
    std::string gw;
};

// Why the window would refuse `text` in an edit box (longer than 15 characters, or not a dotted
// address with four groups of at most 255); empty when it takes it.
std::string AddressProblem(std::string_view text);

// The four numbers of an address the window takes (leading zeros allowed), host byte order.
std::optional<uint32_t> AddressValue(std::string_view text);

// The record "Modify" would send for `device`: its Eth0 IP, Mask and GW replaced by `to`, the
// rest as reported. False, with the reason in `why`, when the window's checks refuse it (they
// also check the device's own DNS1 and DNS2), or when the SDK would send nothing to the device
// (an ONVIF device locked by a password the tool lacks, or one whose service is elsewhere):
// that reason comes first, since the device's other fields are then only what its probe said.
bool MakeChange(const DiscoveredDevice& device, const NewAddresses& to, DiscoveredDevice& change,
                std::string& why, const OnvifStateLookup& onvifState = SdkOnvifState);

// Whether `device` reports `to` on Eth0, each address by its four numbers (a device drops the
// leading zeros it was sent).
bool HasAddresses(const DiscoveredDevice& device, const NewAddresses& to);

}  // namespace quorlin::tools
