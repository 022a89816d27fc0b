// DeviceService.cpp: SOAP 1.2 requests of the ONVIF device service and the readers of their
// replies. Every reader looks for its response element in the device-service namespace inside
// a SOAP 1.2 body, and reads the schema's elements by their namespace.
#include "DeviceService.h"

#include <charconv>

#include "Namespaces.h"

namespace quorlin::protocol::onvif {
namespace {

// The whole text must be a base-10 int from low to high; from_chars takes no leading whitespace or
// '+', and an empty string fails, so an absent element read through TextOf gives nullopt. For a
// range of 0 to 32, "24" passes, while "33" and "24 " fail.
std::optional<int> Number(std::string_view text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// An absent element counts as false, and only the exact texts "true" and "1" count as true, so
// "TRUE" or " true" read as false.
bool IsTrue(const std::optional<XmlElement>& element) {
    if (!element)
        return false;
    const std::string text = element->Text();
    return text == "true" || text == "1";
}

// An absent element reads as an empty string, so callers cannot tell a missing element from an
// empty one.
std::string TextOf(const std::optional<XmlElement>& element) {
    return element ? element->Text() : std::string();
}

// The body's response element of `operation`, in a parsed document that must outlive it.
std::optional<XmlElement> Response(const XmlDocument& doc, std::string_view name) {
    const XmlElement root = doc.Root();
    if (!root.Is(ns::kSoapEnvelope, "Envelope"))
        return std::nullopt;
    const auto body = root.Child(ns::kSoapEnvelope, "Body");
    if (!body)
        return std::nullopt;
    // The response must be a direct child of Body in the device-service namespace, so a reply
    // whose body is a Fault gives nullopt here and is left to ParseFault.
    return body->Child(ns::kDeviceWsdl, name);
}

// The result type is whatever the reader returns, so std::nullopt converts into it on a parse or
// envelope failure. The document is local, so the element handed to read is valid only during the
// call, and read must copy out what it keeps.
template <typename Read>
auto ReadResponse(std::span<const uint8_t> reply, std::string_view name, Read read)
    -> decltype(read(std::declval<XmlElement>())) {
    const auto doc = XmlDocument::Parse(reply);
    if (!doc)
        return std::nullopt;
    const auto response = Response(*doc, name);
    if (!response)
        return std::nullopt;
    return read(*response);
}

// The token is required, and an empty or missing token rejects the interface. A missing IPv4 or
// Config element ends the read early, leaving the remaining fields at their defaults.
std::optional<NetworkInterface> ReadInterface(const XmlElement& element) {
    NetworkInterface parsed;
    parsed.token = element.Attribute("token").value_or("");
    parsed.enabled = IsTrue(element.Child(ns::kSchema, "Enabled"));
    parsed.hwAddress = TextOf(element.Path(ns::kSchema, {"Info", "HwAddress"}));
    const auto ipv4 = element.Child(ns::kSchema, "IPv4");
    if (parsed.token.empty())
        return std::nullopt;
    if (!ipv4)
        return parsed;
    parsed.ipv4Enabled = IsTrue(ipv4->Child(ns::kSchema, "Enabled"));
    const auto config = ipv4->Child(ns::kSchema, "Config");
    if (!config)
        return parsed;
    parsed.dhcp = IsTrue(config->Child(ns::kSchema, "DHCP"));
    // DHCP chooses which block is read, FromDHCP when true and Manual otherwise; a missing block
    // leaves the address and prefix at their defaults.
    const auto address = config->Child(ns::kSchema, parsed.dhcp ? "FromDHCP" : "Manual");
    if (address) {
        parsed.address = TextOf(address->Child(ns::kSchema, "Address"));
        // A block that is present but has a missing or out-of-range PrefixLength, such as "33",
        // rejects the interface, and ParseNetworkInterfaces then rejects the whole reply.
        const auto prefix = Number(TextOf(address->Child(ns::kSchema, "PrefixLength")), 0, 32);
        if (!prefix)
            return std::nullopt;
        parsed.prefixLength = *prefix;
    }
    return parsed;
}

}  // namespace

std::string_view OperationName(Operation operation) {
    switch (operation) {
        case Operation::GetDeviceInformation:
            return "GetDeviceInformation";
        case Operation::GetNetworkInterfaces:
            return "GetNetworkInterfaces";
        case Operation::GetNetworkDefaultGateway:
            return "GetNetworkDefaultGateway";
        case Operation::GetDNS:
            return "GetDNS";
        case Operation::GetNetworkProtocols:
            return "GetNetworkProtocols";
        case Operation::SetNetworkInterfaces:
            return "SetNetworkInterfaces";
        case Operation::SetNetworkDefaultGateway:
            return "SetNetworkDefaultGateway";
        case Operation::SystemReboot:
            return "SystemReboot";
    }
    // Reached only by a value outside the listed enumerators, which gets an empty name.
    return {};
}

std::string OperationAction(Operation operation) {
    // For example, GetDNS gives the device-service namespace followed by "/GetDNS".
    return std::string(ns::kDeviceWsdl) + "/" + std::string(OperationName(operation));
}

// The envelope declares the prefixes s, tds and tt that the body builders use. bodyXml is inserted
// verbatim, so it must already be escaped, well-formed XML that uses those prefixes. Only the
// username is escaped; the digest, nonce and creation time are inserted as given.
std::string BuildRequest(std::string_view bodyXml, const std::optional<UsernameToken>& token) {
    std::string m;
    m += R"(<?xml version="1.0" encoding="UTF-8"?>)";
    m += R"(<s:Envelope xmlns:s=")" + std::string(ns::kSoapEnvelope) + R"(" xmlns:tds=")" +
         ns::kDeviceWsdl + R"(" xmlns:tt=")" + ns::kSchema + R"(">)";
    // With no token there is no Header element at all, and the request goes out anonymous.
    if (token) {
        // mustUnderstand="1" obliges the receiver to process the security header, or to fault,
        // rather than ignore it.
        m += R"(<s:Header><wsse:Security s:mustUnderstand="1" xmlns:wsse=")" +
             std::string(ns::kSecurity) + R"(" xmlns:wsu=")" + ns::kSecurityUtility + R"(">)";
        m += "<wsse:UsernameToken><wsse:Username>" + XmlEscape(token->user) + "</wsse:Username>";
        m += R"(<wsse:Password Type=")" + std::string(ns::kPasswordDigest) + R"(">)" +
             token->passwordDigest + "</wsse:Password>";
        m += R"(<wsse:Nonce EncodingType=")" + std::string(ns::kBase64Binary) + R"(">)" +
             token->nonce + "</wsse:Nonce>";
        m += "<wsu:Created>" + token->created + "</wsu:Created>";
        m += "</wsse:UsernameToken></wsse:Security></s:Header>";
    }
    m += "<s:Body>";
    m += bodyXml;
    m += "</s:Body></s:Envelope>";
    return m;
}

std::string EmptyRequestBody(Operation operation) {
    // For example, GetDNS gives "<tds:GetDNS/>", the whole body of an operation that takes no
    // parameters.
    return "<tds:" + std::string(OperationName(operation)) + "/>";
}

// The body always enables the interface and IPv4, sets the manual address and turns DHCP off. The
// prefix length is written unchecked, so callers keep it from 0 to 32.
std::string SetNetworkInterfacesBody(std::string_view token, std::string_view address,
                                     int prefixLength) {
    std::string m = "<tds:SetNetworkInterfaces>";
    m += "<tds:InterfaceToken>" + XmlEscape(token) + "</tds:InterfaceToken>";
    m +=
        "<tds:NetworkInterface><tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled>";
    m += "<tt:Manual><tt:Address>" + XmlEscape(address) + "</tt:Address><tt:PrefixLength>" +
         std::to_string(prefixLength) + "</tt:PrefixLength></tt:Manual>";
    m += "<tt:DHCP>false</tt:DHCP></tt:IPv4></tds:NetworkInterface></tds:SetNetworkInterfaces>";
    return m;
}

std::string SetNetworkDefaultGatewayBody(std::string_view gateway) {
    return "<tds:SetNetworkDefaultGateway><tds:IPv4Address>" + XmlEscape(gateway) +
           "</tds:IPv4Address></tds:SetNetworkDefaultGateway>";
}

bool SoapFault::IsNotAuthorized() const {
    // Only the subcodes are inspected, not the main code: either the ONVIF NotAuthorized subcode
    // or the WS-Security FailedAuthentication one counts.
    for (const QualifiedName& subcode : subcodes) {
        if ((subcode.uri == ns::kErrors && subcode.local == "NotAuthorized") ||
            (subcode.uri == ns::kSecurity && subcode.local == "FailedAuthentication"))
            return true;
    }
    return false;
}

std::optional<DeviceInformation> ParseDeviceInformation(std::span<const uint8_t> reply) {
    // Missing fields become empty strings, and the reader itself never fails, so nullopt comes
    // only from an unparsable document or a missing response element.
    return ReadResponse(reply, "GetDeviceInformationResponse",
                        [](const XmlElement& r) -> std::optional<DeviceInformation> {
                            DeviceInformation info;
                            info.manufacturer = TextOf(r.Child(ns::kDeviceWsdl, "Manufacturer"));
                            info.model = TextOf(r.Child(ns::kDeviceWsdl, "Model"));
                            info.firmwareVersion =
                                TextOf(r.Child(ns::kDeviceWsdl, "FirmwareVersion"));
                            info.serialNumber = TextOf(r.Child(ns::kDeviceWsdl, "SerialNumber"));
                            info.hardwareId = TextOf(r.Child(ns::kDeviceWsdl, "HardwareId"));
                            return info;
                        });
}

std::optional<std::vector<NetworkInterface>> ParseNetworkInterfaces(
    std::span<const uint8_t> reply) {
    return ReadResponse(
        reply, "GetNetworkInterfacesResponse",
        [](const XmlElement& r) -> std::optional<std::vector<NetworkInterface>> {
            std::vector<NetworkInterface> interfaces;
            // No NetworkInterfaces elements give an empty vector, not nullopt, while one bad
            // interface rejects the whole list.
            for (const XmlElement& element : r.Children(ns::kDeviceWsdl, "NetworkInterfaces")) {
                auto parsed = ReadInterface(element);
                if (!parsed)
                    return std::nullopt;
                interfaces.push_back(std::move(*parsed));
            }
            return interfaces;
        });
}

std::optional<std::vector<std::string>> ParseNetworkDefaultGateway(std::span<const uint8_t> reply) {
    return ReadResponse(
        reply, "GetNetworkDefaultGatewayResponse",
        [](const XmlElement& r) -> std::optional<std::vector<std::string>> {
            // NetworkGateway is required; with no IPv4Address elements under it the result is an
            // empty list, and other address kinds are ignored.
            const auto gateway = r.Child(ns::kDeviceWsdl, "NetworkGateway");
            if (!gateway)
                return std::nullopt;
            std::vector<std::string> addresses;
            for (const XmlElement& a : gateway->Children(ns::kSchema, "IPv4Address"))
                addresses.push_back(a.Text());
            return addresses;
        });
}

std::optional<std::vector<std::string>> ParseDns(std::span<const uint8_t> reply) {
    return ReadResponse(
        reply, "GetDNSResponse",
        [](const XmlElement& r) -> std::optional<std::vector<std::string>> {
            const auto info = r.Child(ns::kDeviceWsdl, "DNSInformation");
            if (!info)
                return std::nullopt;
            // FromDHCP chooses which list is read; entries whose Type is not exactly "IPv4" are
            // skipped, and an IPv4 entry without an address adds an empty string.
            const bool fromDhcp = IsTrue(info->Child(ns::kSchema, "FromDHCP"));
            std::vector<std::string> servers;
            for (const XmlElement& server :
                 info->Children(ns::kSchema, fromDhcp ? "DNSFromDHCP" : "DNSManual")) {
                if (TextOf(server.Child(ns::kSchema, "Type")) == "IPv4")
                    servers.push_back(TextOf(server.Child(ns::kSchema, "IPv4Address")));
            }
            return servers;
        });
}

std::optional<std::vector<NetworkProtocol>> ParseNetworkProtocols(std::span<const uint8_t> reply) {
    return ReadResponse(
        reply, "GetNetworkProtocolsResponse",
        [](const XmlElement& r) -> std::optional<std::vector<NetworkProtocol>> {
            std::vector<NetworkProtocol> protocols;
            for (const XmlElement& element : r.Children(ns::kDeviceWsdl, "NetworkProtocols")) {
                NetworkProtocol protocol;
                protocol.name = TextOf(element.Child(ns::kSchema, "Name"));
                protocol.enabled = IsTrue(element.Child(ns::kSchema, "Enabled"));
                // A Port that is not a number from 1 to 65535 rejects the whole reply, not just
                // that protocol, while a protocol with no Port elements is kept with an empty
                // list.
                for (const XmlElement& port : element.Children(ns::kSchema, "Port")) {
                    const auto value = Number(port.Text(), 1, 65535);
                    if (!value)
                        return std::nullopt;
                    protocol.ports.push_back(static_cast<uint16_t>(*value));
                }
                protocols.push_back(std::move(protocol));
            }
            return protocols;
        });
}

std::optional<bool> ParseSetNetworkInterfaces(std::span<const uint8_t> reply) {
    return ReadResponse(reply, "SetNetworkInterfacesResponse",
                        [](const XmlElement& r) -> std::optional<bool> {
                            // Unlike IsTrue, false and garbage are told apart here: a missing
                            // element, or any text other than the four spellings, gives nullopt.
                            const auto reboot = r.Child(ns::kDeviceWsdl, "RebootNeeded");
                            if (!reboot)
                                return std::nullopt;
                            const std::string text = reboot->Text();
                            if (text == "true" || text == "1")
                                return true;
                            if (text == "false" || text == "0")
                                return false;
                            return std::nullopt;
                        });
}

bool ParseSetNetworkDefaultGateway(std::span<const uint8_t> reply) {
    // Only the presence of the response element counts; its content is ignored.
    return ReadResponse(reply, "SetNetworkDefaultGatewayResponse",
                        [](const XmlElement&) -> std::optional<bool> { return true; })
        .has_value();
}

std::optional<std::string> ParseSystemReboot(std::span<const uint8_t> reply) {
    return ReadResponse(reply, "SystemRebootResponse",
                        [](const XmlElement& r) -> std::optional<std::string> {
                            // A missing Message element still counts as success and gives an empty
                            // string.
                            return TextOf(r.Child(ns::kDeviceWsdl, "Message"));
                        });
}

// Faults are read apart from ReadResponse, because they sit at Body/Fault in the SOAP namespace
// rather than under a device-service response.
std::optional<SoapFault> ParseFault(std::span<const uint8_t> reply) {
    const auto doc = XmlDocument::Parse(reply);
    if (!doc)
        return std::nullopt;
    const XmlElement root = doc->Root();
    if (!root.Is(ns::kSoapEnvelope, "Envelope"))
        return std::nullopt;
    const auto fault = root.Path(ns::kSoapEnvelope, {"Body", "Fault"});
    if (!fault)
        return std::nullopt;
    const auto code = fault->Child(ns::kSoapEnvelope, "Code");
    // A fault without Code/Value gives nullopt; checking value also guarantees that code is
    // present for the subcode walk below.
    const auto value = code ? code->Child(ns::kSoapEnvelope, "Value") : std::nullopt;
    if (!value)
        return std::nullopt;
    SoapFault parsed;
    // The value's text is a prefixed name resolved against the namespace declarations in scope; a
    // name that cannot be resolved leaves a default QualifiedName rather than rejecting the fault.
    parsed.code = value->ResolveQName(value->Text()).value_or(QualifiedName{});
    // Subcodes nest; a hostile depth is cut short well before it matters.
    std::optional<XmlElement> at = code->Child(ns::kSoapEnvelope, "Subcode");
    // The walk stops after 8 levels, so a chain of 10 nested subcodes yields at most 8 names; a
    // subcode whose value cannot be resolved is skipped, but the walk still descends into its
    // child.
    for (int depth = 0; at && depth < 8; ++depth) {
        if (const auto subValue = at->Child(ns::kSoapEnvelope, "Value")) {
            if (auto name = subValue->ResolveQName(subValue->Text()))
                parsed.subcodes.push_back(std::move(*name));
        }
        at = at->Child(ns::kSoapEnvelope, "Subcode");
    }
    // A missing Reason/Text gives an empty reason.
    parsed.reason = TextOf(fault->Path(ns::kSoapEnvelope, {"Reason", "Text"}));
    return parsed;
}

}  // namespace quorlin::protocol::onvif
