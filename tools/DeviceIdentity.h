// DeviceIdentity.h: how the companion tells devices apart. A device is its serial number and
// MAC together, as the SDK's modify names it; two reports with both equal are one device heard
// twice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZQ_NetSDK.h"

namespace quorlin::tools {

bool SameDevice(const DiscoveredDevice& a, const DiscoveredDevice& b);
bool SameMac(const DiscoveredDevice& a, const DiscoveredDevice& b);
// False for an all-zero MAC: the device did not say (an ONVIF device reported from its probe
// alone), so it tells nothing about which devices share one.
bool HasMac(const DiscoveredDevice& device);

// A MAC text "xx:xx:xx:xx:xx:xx", hexadecimal in either case.
std::optional<std::array<uint8_t, 6>> ParseMacText(std::string_view text);

// Why `text` cannot be a netmask for the tool: empty when it is one the window takes and its
// ones come first (255.255.255.0, not 255.255.0.255). A device given a mask with a hole is cut
// off from part of its own subnet, and an ONVIF device refuses it outright.
std::string MaskProblem(std::string_view text);

// "IP MASK GW" of Eth0, for tables.
std::string AddressesText(const DiscoveredDevice& device);

}  // namespace quorlin::tools
