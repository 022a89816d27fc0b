// DeviceMapping.h: how what an ONVIF device says of itself becomes the DiscoveredDevice the tool
// lists, and the address arithmetic a modify needs. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceService.h"
#include "WsDiscovery.h"
#include "ZQ_NetSDK.h"

namespace quorlin::onvif {

// Everything a logged-in (or anonymous) read of the device service gave.
struct DeviceSettings {
    DeviceInformation information;
    std::vector<NetworkInterface> interfaces;
    std::vector<std::string> gateways;
    std::vector<std::string> dnsServers;
    std::vector<NetworkProtocol> protocols;
};

// The device service address the SDK talks to: the first plain-HTTP XAddr whose host is a
// dotted IPv4 address.
struct XAddr {
    std::string url;
    std::string host;
    uint16_t port = 80;
    friend bool operator==(const XAddr&, const XAddr&) = default;
};
std::optional<XAddr> ParseXAddr(std::string_view url);
std::optional<XAddr> PickXAddr(const std::vector<std::string>& xaddrs);

// "IPC", "NVR" or "DEC", from the discovery types and the type scopes: storage makes a
// recorder, a display or decoder a decoder, anything else a transmitter (camera).
std::string_view DeviceType(const ProbeMatch& match);

// "major.minor" from the first "N.N" in a firmware text, both numbers within 16 bits; 0 when
// there is none.
uint32_t ParseFirmwareVersion(std::string_view firmware);
// "YYYY-MM-DD" (or with / or .), "YYYYMMDD" or "YYMMDD" after "build", as a valid date; 0
// otherwise.
uint32_t ParseFirmwareBuildDate(std::string_view firmware);

// The endpoint reference without its "urn:uuid:".
std::string EndpointUuid(std::string_view endpoint);

// The prefix length of a contiguous dotted netmask; nullopt for any other text.
std::optional<int> PrefixLengthOfMask(std::string_view mask);
std::string MaskOfPrefixLength(int prefixLength);

// The record of a device read through its device service, with the credentials that worked
// (null for anonymous).
DiscoveredDevice MapDevice(const ProbeMatch& match, const XAddr& xaddr,
                           const DeviceSettings& settings, const Credentials* credentials);
// The record of a device that answered the probe but could not be read: its type, the XAddr's
// address and port, and its endpoint UUID as serial number.
DiscoveredDevice MapProbeOnly(const ProbeMatch& match, const XAddr& xaddr);

}  // namespace quorlin::onvif
