// DeviceServiceAnswers.cpp: the replies of the ONVIF device service, written the way the
// schemas define them: response elements in the device-service namespace, their content in the
// schema namespace.
#include "DeviceServiceAnswers.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "Ipv4.h"
#include "MediaServiceAnswers.h"
#include "Namespaces.h"

namespace quorlin::devsim::onvif {
namespace {

namespace ns = quorlin::protocol::onvif::ns;
using quorlin::protocol::onvif::XmlDocument;
using quorlin::protocol::onvif::XmlElement;
using quorlin::protocol::onvif::XmlEscape;

bool IsLoopback(std::string_view text) {
    const auto address = ParseIpv4(text, Ipv4Digits::NoLeadingZeros);
    return address && (*address >> 24) == 127;
}

// The time is converted to UTC with gmtime_r. tm_year counts from 1900 and tm_mon from 0, hence
// the +1900 and +1. Fields are written without padding, so 5 minutes is "5".
std::string DateAndTime(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm t{};
    gmtime_r(&seconds, &t);
    std::string m = "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>";
    m += "<tt:DateTimeType>NTP</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>";
    m += "<tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone><tt:UTCDateTime><tt:Time>";
    m += Element("tt:Hour", std::to_string(t.tm_hour)) +
         Element("tt:Minute", std::to_string(t.tm_min)) +
         Element("tt:Second", std::to_string(t.tm_sec));
    m += "</tt:Time><tt:Date>";
    m += Element("tt:Year", std::to_string(t.tm_year + 1900)) +
         Element("tt:Month", std::to_string(t.tm_mon + 1)) +
         Element("tt:Day", std::to_string(t.tm_mday));
    m += "</tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";
    return m;
}

std::string Capabilities(const OnvifDeviceEntry& d, const std::string& host) {
    std::string m = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>";
    // Each XAddr is built from the host the request reached, so a client is pointed back to the
    // address it used.
    m += Element("tt:XAddr", d.UrlAt(host, "/onvif/device_service"));
    // IPv6 is reported only when the device has a link-local address. Every other optional network
    // and system feature is reported as false.
    m += "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false"
         "</tt:ZeroConfiguration>" +
         Element("tt:IPVersion6", d.linkLocal.empty() ? "false" : "true") +
         "<tt:DynDNS>false</tt:DynDNS></tt:Network><tt:System><tt:DiscoveryResolve>false</"
         "tt:DiscoveryResolve>"
         "<tt:DiscoveryBye>false</tt:DiscoveryBye><tt:RemoteDiscovery>false</tt:RemoteDiscovery>"
         "<tt:SystemBackup>false</tt:SystemBackup><tt:SystemLogging>false</tt:SystemLogging>"
         "<tt:FirmwareUpgrade>false</tt:FirmwareUpgrade><tt:SupportedVersions><tt:Major>2"
         "</tt:Major><tt:Minor>0</tt:Minor></tt:SupportedVersions></tt:System>";
    m += "</tt:Device><tt:Media>" + Element("tt:XAddr", MediaXAddr(d, host)) +
         "<tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true"
         "</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities>"
         "</tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>";
    return m;
}

std::string Services(const OnvifDeviceEntry& d, const std::string& host) {
    auto service = [](const char* name, const std::string& xaddr) {
        return "<tds:Service>" + Element("tds:Namespace", name) + Element("tds:XAddr", xaddr) +
               "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version>"
               "</tds:Service>";
    };
    // Lists the device and media services, both at version 2.0.
    return "<tds:GetServicesResponse>" +
           service(ns::kDeviceWsdl, d.UrlAt(host, "/onvif/device_service")) +
           service(kMediaWsdl, MediaXAddr(d, host)) + "</tds:GetServicesResponse>";
}

std::string Interfaces(const OnvifDeviceEntry& d) {
    // The token goes into an attribute, so it is escaped here. The MTU of 1500 and the manual,
    // non-DHCP IPv4 setup are fixed.
    std::string m = "<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"" +
                    XmlEscape(d.interfaceToken) + "\"><tt:Enabled>true</tt:Enabled><tt:Info>";
    m += Element("tt:Name", d.interfaceToken) + Element("tt:HwAddress", d.hwAddress);
    m += "<tt:MTU>1500</tt:MTU></tt:Info><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>";
    m += "<tt:Manual>" + Element("tt:Address", d.address) +
         Element("tt:PrefixLength", std::to_string(d.prefixLength)) + "</tt:Manual>";
    m += "<tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>";
    // The IPv6 block, with a fixed prefix length of 64, appears only when a link-local address is
    // set.
    if (!d.linkLocal.empty())
        m += "<tt:IPv6><tt:Enabled>true</tt:Enabled><tt:Config><tt:DHCP>Off</tt:DHCP>"
             "<tt:LinkLocal>" +
             Element("tt:Address", d.linkLocal) +
             "<tt:PrefixLength>64</tt:PrefixLength></tt:LinkLocal></tt:Config></tt:IPv6>";
    m += "</tds:NetworkInterfaces>";
    m += "</tds:GetNetworkInterfacesResponse>";
    return m;
}

std::string Dns(const OnvifDeviceEntry& d) {
    std::string m = "<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP>";
    // One DNSManual entry is written per configured server; an empty list gives a DNSInformation
    // element with FromDHCP only.
    for (const std::string& server : d.dnsServers)
        m += "<tt:DNSManual><tt:Type>IPv4</tt:Type>" + Element("tt:IPv4Address", server) +
             "</tt:DNSManual>";
    m += "</tds:DNSInformation></tds:GetDNSResponse>";
    return m;
}

std::string Protocols(const OnvifDeviceEntry& d) {
    auto protocol = [](const char* name, uint16_t port) {
        return "<tds:NetworkProtocols>" + Element("tt:Name", name) +
               "<tt:Enabled>true</tt:Enabled>" + Element("tt:Port", std::to_string(port)) +
               "</tds:NetworkProtocols>";
    };
    // Reports HTTP on the service port and RTSP on the RTSP port, both enabled.
    return "<tds:GetNetworkProtocolsResponse>" + protocol("HTTP", d.servicePort) +
           protocol("RTSP", d.rtspPort) + "</tds:GetNetworkProtocolsResponse>";
}

// A parameter of a device-service request: the schemas put it in the device service's
// namespace. A loose device also takes it in the schema's, as many field devices do (onvif-util
// sends SetNetworkInterfaces' parameters so).
std::optional<XmlElement> Parameter(const OnvifDeviceEntry& d, const XmlElement& request,
                                    std::string_view local) {
    // The device-service namespace is tried first; the schema namespace is tried only as a
    // fallback, and only for a loose device.
    auto parameter = request.Child(ns::kDeviceWsdl, local);
    if (!parameter && d.looseNamespaces)
        parameter = request.Child(ns::kSchema, local);
    return parameter;
}

ServiceAnswer SetInterfaces(OnvifDeviceState& state, const XmlElement& request) {
    const std::string operation = "SetNetworkInterfaces";
    const auto token = Parameter(state.spec, request, "InterfaceToken");
    const auto ipv4 = Parameter(state.spec, request, "NetworkInterface");
    // There is no config when NetworkInterface is missing; that case is caught by the check just
    // below.
    const auto config = ipv4 ? ipv4->Child(ns::kSchema, "IPv4") : std::nullopt;
    if (!token || !ipv4)
        return Fault(operation, true, "ter:InvalidArgs",
                     "Expected tds:InterfaceToken and tds:NetworkInterface, in the namespace "
                     "http://www.onvif.org/ver10/device/wsdl");
    // A request for any token other than the device's single interface token is refused.
    if (token->Text() != state.spec.interfaceToken)
        return Fault(operation, true, "ter:InvalidArgVal/ter:InvalidNetworkInterface",
                     "No such network interface");
    const auto manual = config ? config->Child(ns::kSchema, "Manual") : std::nullopt;
    const auto dhcp = config ? config->Child(ns::kSchema, "DHCP") : std::nullopt;
    // A missing Manual element is refused. A DHCP element is tolerated only when it reads exactly
    // "false"; leaving it out is allowed.
    if (!manual || (dhcp && dhcp->Text() != "false"))
        return Fault(operation, true, "ter:InvalidArgVal", "Only a manual IPv4 address is taken");
    const auto address = manual->Child(ns::kSchema, "Address");
    const auto prefix = manual->Child(ns::kSchema, "PrefixLength");
    int prefixLength = 0;
    const std::string prefixText = prefix ? prefix->Text() : "";
    // The prefix must parse as a whole number in 1..32. For example, "24" passes, "24x" fails
    // because end stops before the x, and a missing prefix gives empty text, which from_chars
    // rejects.
    const auto [end, error] =
        std::from_chars(prefixText.data(), prefixText.data() + prefixText.size(), prefixLength);
    if (!address || !ParseIpv4(address->Text(), Ipv4Digits::NoLeadingZeros) ||
        error != std::errc() || end != prefixText.data() + prefixText.size() || prefixLength < 1 ||
        prefixLength > 32)
        return Fault(operation, true, "ter:InvalidArgVal/ter:InvalidIPv4Address",
                     "Not an IPv4 address and prefix length");
    if (state.spec.loopbackOnly && !IsLoopback(address->Text()))
        return Fault(operation, true, "ter:InvalidArgVal/ter:InvalidIPv4Address",
                     "This device takes addresses in 127.0.0.0/8 only");
    // The new address is only held as pending here; ApplyPendingAddress moves the device later.
    state.pendingAddress = address->Text();
    state.pendingPrefixLength = prefixLength;
    ServiceAnswer answer =
        Ok(operation, "<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>" +
                          std::string(state.spec.rebootNeeded ? "true" : "false") +
                          "</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>");
    // Without a reboot the new address takes effect right after the answer.
    answer.moveNow = !state.spec.rebootNeeded;
    return answer;
}

ServiceAnswer SetGateway(OnvifDeviceState& state, const XmlElement& request) {
    const auto gateway = Parameter(state.spec, request, "IPv4Address");
    if (!gateway || !ParseIpv4(gateway->Text(), Ipv4Digits::NoLeadingZeros))
        return Fault("SetNetworkDefaultGateway", true,
                     "ter:InvalidArgVal/ter:InvalidGatewayAddress", "Not an IPv4 gateway");
    // Unlike the interface address, the gateway takes effect at once.
    state.spec.gateway = gateway->Text();
    return Ok("SetNetworkDefaultGateway", "<tds:SetNetworkDefaultGatewayResponse/>");
}

// These operations are answered, along with whatever IsMediaOperation accepts. GetProfiles and
// GetProfile appear here, but they are handled only when they come in the media namespace.
constexpr std::string_view kAnswered[] = {"GetSystemDateAndTime",
                                          "GetCapabilities",
                                          "GetServices",
                                          "GetDeviceInformation",
                                          "GetNetworkInterfaces",
                                          "GetNetworkDefaultGateway",
                                          "GetDNS",
                                          "GetNetworkProtocols",
                                          "SetNetworkInterfaces",
                                          "SetNetworkDefaultGateway",
                                          "SystemReboot",
                                          "GetProfiles",
                                          "GetProfile"};

// Operations a device answers before anyone has logged in, so that a client can learn the
// device's clock and services first.
bool IsOpenToAnyone(std::string_view operation) {
    return operation == "GetSystemDateAndTime" || operation == "GetCapabilities" ||
           operation == "GetServices";
}

}  // namespace

bool IsAnsweredOperation(std::string_view operation) {
    return std::find(std::begin(kAnswered), std::end(kAnswered), operation) !=
               std::end(kAnswered) ||
           IsMediaOperation(operation);
}

// Parses the request, checks its authentication, then dispatches on the operation's local name.
// Every failure is returned as a Fault rather than thrown.
ServiceAnswer AnswerDeviceService(OnvifDeviceState& state, std::string_view request,
                                  std::chrono::system_clock::time_point now, NonceCache& nonces,
                                  const std::string& reachedAt) {
    // The host the request reached is preferred over the configured address for building URLs in
    // answers.
    const std::string& host = reachedAt.empty() ? state.spec.address : reachedAt;
    const auto doc = XmlDocument::Parse(request);
    const auto root = doc ? std::optional<XmlElement>(doc->Root()) : std::nullopt;
    const auto body = root && root->Is(ns::kSoapEnvelope, "Envelope")
                          ? root->Child(ns::kSoapEnvelope, "Body")
                          : std::nullopt;
    // Only the first element child of Body is taken as the call.
    const auto call = body ? body->FirstChildElement() : std::nullopt;
    if (!call)
        return Fault("invalid", true, "ter:WellFormed", "Not a SOAP 1.2 request");
    const std::string operation(call->LocalName());
    const bool media = call->NamespaceUri() == kMediaWsdl;
    // A media-namespace call passes only for media operations; any other namespace is refused
    // before authentication.
    if (call->NamespaceUri() != ns::kDeviceWsdl && !(media && IsMediaOperation(operation)))
        return Fault(operation, false, "ter:ActionNotSupported", "Not a device service operation");

    const OnvifDeviceEntry& d = state.spec;
    const Authentication auth = CheckUsernameToken(root->Child(ns::kSoapEnvelope, "Header"), d.user,
                                                   d.password, now, nonces, d.rejectRepeatedNonce);
    // A refused token always fails. A missing token fails only when a user is configured and the
    // operation is not open to anyone. For example, with a user set, GetDeviceInformation without
    // a token is refused, while GetSystemDateAndTime is answered.
    if (auth == Authentication::Refused ||
        (auth == Authentication::None && !d.user.empty() && !IsOpenToAnyone(operation)))
        return Fault(operation, true, "ter:NotAuthorized", "Sender not authorized", "refused");
    // Forced faults are checked after authentication, so a configured fault never answers an
    // unauthorised caller.
    if (d.faults.contains(operation))
        return Fault(operation, false, "ter:ActionNotSupported", "Optional Action Not Implemented");

    if (media)
        return AnswerMediaService(d, host, *call);
    if (operation == "GetSystemDateAndTime")
        return Ok(operation, DateAndTime(now));
    if (operation == "GetCapabilities")
        return Ok(operation, Capabilities(d, host));
    if (operation == "GetServices")
        return Ok(operation, Services(d, host));
    if (operation == "GetDeviceInformation")
        return Ok(
            operation,
            "<tds:GetDeviceInformationResponse>" + Element("tds:Manufacturer", d.manufacturer) +
                Element("tds:Model", d.model) + Element("tds:FirmwareVersion", d.firmwareVersion) +
                Element("tds:SerialNumber", d.serialNumber) +
                Element("tds:HardwareId", d.hardwareId) + "</tds:GetDeviceInformationResponse>");
    if (operation == "GetNetworkInterfaces")
        return Ok(operation, Interfaces(d));
    if (operation == "GetNetworkDefaultGateway")
        return Ok(operation, "<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway>" +
                                 Element("tt:IPv4Address", d.gateway) +
                                 "</tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>");
    if (operation == "GetDNS")
        return Ok(operation, Dns(d));
    if (operation == "GetNetworkProtocols")
        return Ok(operation, Protocols(d));
    if (operation == "SetNetworkInterfaces")
        return SetInterfaces(state, *call);
    if (operation == "SetNetworkDefaultGateway")
        return SetGateway(state, *call);
    // The reboot itself is left to the caller, which sees reboot set on the answer.
    if (operation == "SystemReboot") {
        ServiceAnswer answer = Ok(operation,
                                  "<tds:SystemRebootResponse><tds:Message>Rebooting"
                                  "</tds:Message></tds:SystemRebootResponse>");
        answer.reboot = true;
        return answer;
    }
    // Any other operation in the device namespace falls through to ActionNotSupported.
    return Fault(operation, false, "ter:ActionNotSupported", "Not supported by this device");
}

}  // namespace quorlin::devsim::onvif

namespace quorlin::devsim::onvif {

bool ApplyPendingAddress(OnvifDeviceState& state) {
    if (!state.pendingAddress)
        return false;
    const bool moved = *state.pendingAddress != state.spec.address;
    state.spec.address = *state.pendingAddress;
    state.spec.prefixLength = state.pendingPrefixLength.value_or(state.spec.prefixLength);
    state.pendingAddress.reset();
    state.pendingPrefixLength.reset();
    return moved;
}

}  // namespace quorlin::devsim::onvif
