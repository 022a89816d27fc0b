// OnvifDevices.h: the fleet's ONVIF devices, played by the ONVIF simulator beside our own
// protocol's devices: their requests go to the same log and their addresses on the same card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CardAddresses.h"
#include "DeviceEntry.h"
#include "JsonLog.h"
#include "OnvifSimulator.h"

namespace quorlin::devsim {

struct OnvifDevicesSettings {
    std::string discoveryAddress = "127.0.0.1";  // where probes are heard without a card
    uint16_t discoveryPort = 3702;               // 0 picks a free one
    std::string card;                            // with a card: the group joined on it
    bool allowAnyAddress = false;
    std::string helloAddress;  // where Hello and Bye go on loopback besides; empty: nowhere
    uint16_t helloPort = 0;
};

// The ONVIF device that plays `device`: its record as OnvifEntryFromRecord reads it, with the
// device's ONVIF behaviour. Without `allowAnyAddress` it refuses to move off loopback.
onvif::OnvifDeviceEntry OnvifEntryOf(const DeviceEntry& device, bool allowAnyAddress);

// Starts `simulator` with the ONVIF devices of `fleet`, logging to `log` and, when `card` is
// given, putting their addresses on it. What went wrong, or an empty text.
std::string StartOnvifDevices(onvif::OnvifSimulator& simulator,
                              const std::vector<DeviceEntry>& fleet,
                              const OnvifDevicesSettings& settings, JsonLog& log,
                              CardAddresses* card);

}  // namespace quorlin::devsim
