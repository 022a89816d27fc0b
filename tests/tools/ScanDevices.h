// ScanDevices.h: reported records made in a line, for the tests of quorlin-scan's parts.
#pragma once

#include <string>

#include "DeviceRecord.h"

namespace quorlin::test {

inline DiscoveredDevice Reported(const std::string& serial, const std::string& ip,
                                 uint8_t macLast = 1, const std::string& mask = "255.255.255.0",
                                 const std::string& gw = "192.0.2.1") {
    // Value-initialised, so every field not set below starts zeroed.
    DiscoveredDevice device{};
    SetFieldText(device.SN, serial);
    SetFieldText(device.Eth0.IP, ip);
    SetFieldText(device.Eth0.Mask, mask);
    SetFieldText(device.Eth0.GW, gw);
    SetFieldText(device.Eth0.DNS1, "192.0.2.53");
    SetFieldText(device.Eth0.DNS2, "192.0.2.54");
    SetFieldText(device.Model, "IPC-TEST");
    // Only the last byte varies, so macLast 7 gives 02:00:00:00:00:07 and devices within one test
    // differ by MAC.
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, macLast};
    std::memcpy(device.Eth0.MAC, mac, 6);
    return device;
}

}  // namespace quorlin::test
