// DeviceService.h: the requests the SDK sends to the ONVIF device service (SOAP 1.2, with a
// WS-Security UsernameToken when logged in) and pure parsers of their replies and of SOAP faults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Security.h"
#include "Xml.h"

namespace quorlin::protocol::onvif {

enum class Operation {
    GetDeviceInformation,
    GetNetworkInterfaces,
    GetNetworkDefaultGateway,
    GetDNS,
    GetNetworkProtocols,
    SetNetworkInterfaces,
    SetNetworkDefaultGateway,
    SystemReboot,
};

std::string_view OperationName(Operation operation);
// The SOAP action, "http://www.onvif.org/ver10/device/wsdl/" and the name.
std::string OperationAction(Operation operation);

// A whole request envelope. With a token, it carries a wsse:Security header.
std::string BuildRequest(std::string_view bodyXml, const std::optional<UsernameToken>& token);
// The body of an operation that takes no argument.
std::string EmptyRequestBody(Operation operation);
// Manual IPv4 on the interface `token`, DHCP off.
std::string SetNetworkInterfacesBody(std::string_view token, std::string_view address,
                                     int prefixLength);
std::string SetNetworkDefaultGatewayBody(std::string_view gateway);

struct DeviceInformation {
    std::string manufacturer;
    std::string model;
    std::string firmwareVersion;
    std::string serialNumber;
    std::string hardwareId;
    friend bool operator==(const DeviceInformation&, const DeviceInformation&) = default;
};

struct NetworkInterface {
    std::string token;
    bool enabled = false;
    std::string hwAddress;  // as the device writes it: "00:11:22:33:44:55"
    bool ipv4Enabled = false;
    bool dhcp = false;
    std::string address;  // the manual address, or the DHCP one when DHCP is on
    int prefixLength = 0;
    friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

struct NetworkProtocol {
    std::string name;  // "HTTP", "HTTPS", "RTSP"
    bool enabled = false;
    std::vector<uint16_t> ports;
    friend bool operator==(const NetworkProtocol&, const NetworkProtocol&) = default;
};

struct SoapFault {
    QualifiedName code;                   // env:Sender, env:Receiver, ...
    std::vector<QualifiedName> subcodes;  // outermost first: ter:NotAuthorized, ...
    std::string reason;
    // The fault ONVIF devices give for missing or wrong credentials.
    bool IsNotAuthorized() const;
};

std::optional<DeviceInformation> ParseDeviceInformation(std::span<const uint8_t> reply);
std::optional<std::vector<NetworkInterface>> ParseNetworkInterfaces(std::span<const uint8_t> reply);
// The IPv4 gateways.
std::optional<std::vector<std::string>> ParseNetworkDefaultGateway(std::span<const uint8_t> reply);
// The IPv4 DNS servers in order, from DHCP or manual, whichever the device uses.
std::optional<std::vector<std::string>> ParseDns(std::span<const uint8_t> reply);
std::optional<std::vector<NetworkProtocol>> ParseNetworkProtocols(std::span<const uint8_t> reply);
// Whether the device needs a reboot for the change to take effect.
std::optional<bool> ParseSetNetworkInterfaces(std::span<const uint8_t> reply);
bool ParseSetNetworkDefaultGateway(std::span<const uint8_t> reply);
// The device's message.
std::optional<std::string> ParseSystemReboot(std::span<const uint8_t> reply);
std::optional<SoapFault> ParseFault(std::span<const uint8_t> reply);

}  // namespace quorlin::protocol::onvif
