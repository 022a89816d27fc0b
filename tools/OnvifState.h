// OnvifState.h: what the SDK says of a device's ONVIF read in the last pass (ZQ_ONVIF_…), and
// the two states an installer must act on: a device locked by a password the tool lacks, and one
// whose service address is on a host other than the one that answered.
#pragma once

#include <functional>
#include <string>

#include "ZQ_NetSDK.h"

namespace quorlin::tools {

// Looks up the state of a device; the SDK's own call unless a test gives another.
using OnvifStateLookup = std::function<int(const DiscoveredDevice& device)>;
int SdkOnvifState(const DiscoveredDevice& device);

// Why nothing may be sent to `device` as it stands, in words for the installer; empty when that
// is not the ONVIF state's doing. A locked device is unlocked by its own user and password in the
// record, or by the pair given to the SDK.
std::string OnvifRefusal(const DiscoveredDevice& device,
                         const OnvifStateLookup& onvifState = SdkOnvifState);

}  // namespace quorlin::tools
