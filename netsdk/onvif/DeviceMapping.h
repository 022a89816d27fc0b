// DeviceMapping.h: how what an ONVIF device says of itself becomes the DiscoveredDevice the tool
// lists, and the address arithmetic a modify needs. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Codecs.h"
#include "DeviceService.h"
#include "WsDiscovery.h"
#include "ZQ_NetSDK.h"

namespace quorlin::netsdk::onvif {

// Everything a logged-in (or anonymous) read of the device service gave. A device may answer
// some operations and fault on others; what it did answer is kept.
struct DeviceSettings {
    bool hasInformation = false;  // GetDeviceInformation answered
    bool hasInterfaces = false;   // GetNetworkInterfaces answered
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

// The IPv4 address a record shows for a device served at `xaddr`: its host, or for a device
// reached at its link-local address, the host of the match's IPv4 XAddr (empty without one).
std::string ShownAddress(const ProbeMatch& match, const XAddr& xaddr);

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

// How far the SDK got with a device it found.
enum class ReadState {
    Read,              // its device service answered (every field any operation answered)
    NeedsPassword,     // it refused every login offered
    NoAnswer,          // its device service did not answer within the pass
    ServiceElsewhere,  // its service address is not the host that answered: nothing was sent
};

// The record of a device read through its device service, with the credentials that worked
// (null for anonymous). Without interfaces the address is the XAddr's; without information the
// serial number is the endpoint UUID and the model the `hardware` scope.
DiscoveredDevice MapDevice(const ProbeMatch& match, const XAddr& xaddr,
                           const DeviceSettings& settings, const Credentials* credentials);
// The record of a device that answered the probe but could not be read: its type, the XAddr's
// address and port, and its endpoint UUID as serial number.
DiscoveredDevice MapProbeOnly(const ProbeMatch& match, const XAddr& xaddr);
// The record of a device that refused every login: what it answered before it refused (else its
// probe), its user and password empty, and its model marked so that a list shows it locked:
// "IPC (password?)", or "IPC-<model> (password?)", the type kept in the first three characters.
DiscoveredDevice MapLocked(const ProbeMatch& match, const XAddr& xaddr,
                           const DeviceSettings& answered);
// The text that marks a locked device's model.
inline constexpr std::string_view kLockedMark = " (password?)";

}  // namespace quorlin::netsdk::onvif
