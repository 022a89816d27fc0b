// Diagnosis.h: what an installer should look at in one pass's list: two devices on one address,
// a serial number or MAC used by two devices, a device off every subnet of this machine's cards
// (only a broadcast reaches it; a modify can move it), a device that answered twice, an ONVIF
// device that refused every password the tool has, and one whose service address names a host
// other than the one that answered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "OnvifState.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

struct Subnet {
    uint32_t address = 0;  // host byte order
    uint32_t netmask = 0;
};

// The IPv4 subnets of this machine's cards that are up, loopback included.
std::vector<Subnet> LocalSubnets();

// One text per report, in the order given: the names of its findings joined by ',' ("same-ip",
// "same-sn", "same-mac", "off-subnet", "answered-twice", "needs-password", "xaddr-elsewhere"), or
// empty. The ONVIF states are the last pass's, as `onvifState` tells them.
std::vector<std::string> Diagnose(std::span<const DiscoveredDevice> reports,
                                  std::span<const Subnet> subnets,
                                  const OnvifStateLookup& onvifState = SdkOnvifState);

}  // namespace quorlin::tools
