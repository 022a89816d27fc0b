// DeviceClient.cpp: the sequences of device-service calls behind a read and a modify.
#include "DeviceClient.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace quorlin::onvif {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string MacText(const uint8_t (&mac)[6]) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

bool SameMac(std::string_view reported, std::string_view wanted) {
    if (reported.size() != wanted.size())
        return false;
    for (std::size_t i = 0; i < reported.size(); ++i) {
        const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(reported[i])));
        const char b = wanted[i];
        if (a != b && !(a == '-' && b == ':'))
            return false;
    }
    return true;
}

bool IsIPv4(const std::string& text) {
    in_addr parsed{};
    return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// The five reads with one set of credentials. Nullopt with the status that stopped them.
struct ReadAttempt {
    CallStatus status = CallStatus::Failed;
    DeviceSettings settings;
};

ReadAttempt ReadWith(const XAddr& xaddr, const Credentials* credentials, const CallLimits& limits) {
    ReadAttempt attempt;
    auto call = [&](Operation operation) {
        return CallDevice(xaddr, operation, EmptyRequestBody(operation), credentials, limits);
    };
    // The identity and the interfaces are needed; the rest fills in what the device offers.
    CallResult info = call(Operation::GetDeviceInformation);
    if (info.status != CallStatus::Ok)
        return {info.status, {}};
    const auto information = ParseDeviceInformation(Bytes(info.body));
    CallResult interfaces = call(Operation::GetNetworkInterfaces);
    if (interfaces.status != CallStatus::Ok)
        return {interfaces.status, {}};
    const auto parsedInterfaces = ParseNetworkInterfaces(Bytes(interfaces.body));
    if (!information || !parsedInterfaces)
        return {CallStatus::Failed, {}};
    attempt.settings.information = *information;
    attempt.settings.interfaces = *parsedInterfaces;
    if (const CallResult r = call(Operation::GetNetworkDefaultGateway); r.status == CallStatus::Ok)
        attempt.settings.gateways =
            ParseNetworkDefaultGateway(Bytes(r.body)).value_or(std::vector<std::string>{});
    if (const CallResult r = call(Operation::GetDNS); r.status == CallStatus::Ok)
        attempt.settings.dnsServers = ParseDns(Bytes(r.body)).value_or(std::vector<std::string>{});
    if (const CallResult r = call(Operation::GetNetworkProtocols); r.status == CallStatus::Ok)
        attempt.settings.protocols =
            ParseNetworkProtocols(Bytes(r.body)).value_or(std::vector<NetworkProtocol>{});
    attempt.status = CallStatus::Ok;
    return attempt;
}

}  // namespace

CallResult CallDevice(const XAddr& xaddr, Operation operation, const std::string& bodyXml,
                      const Credentials* credentials, const CallLimits& limits) {
    std::optional<UsernameToken> token;
    if (credentials)
        token = MakeUsernameToken(*credentials, std::chrono::system_clock::now());
    const auto reply =
        PostSoap(xaddr.url, OperationAction(operation), BuildRequest(bodyXml, token), limits);
    if (!reply)
        return {CallStatus::Unreachable, {}};
    if (reply->status == 401)
        return {CallStatus::NotAuthorized, {}};
    if (const auto fault = ParseFault(Bytes(reply->body)))
        return {fault->IsNotAuthorized() ? CallStatus::NotAuthorized : CallStatus::Failed, {}};
    if (reply->status != 200)
        return {CallStatus::Failed, {}};
    return {CallStatus::Ok, std::move(reply->body)};
}

DiscoveredDevice ReadDevice(const ProbeMatch& match, const XAddr& xaddr,
                            std::span<const Credentials> credentials, const CallLimits& limits) {
    for (std::size_t i = 0; i <= credentials.size(); ++i) {
        const Credentials* tried = i == 0 ? nullptr : &credentials[i - 1];
        const ReadAttempt attempt = ReadWith(xaddr, tried, limits);
        if (attempt.status == CallStatus::Ok)
            return MapDevice(match, xaddr, attempt.settings, tried);
        // Only a refusal is worth another credential; a device that does not answer, or answers
        // nonsense, will not do better with another password.
        if (attempt.status != CallStatus::NotAuthorized)
            break;
    }
    return MapProbeOnly(match, xaddr);
}

bool ModifyDevice(const XAddr& xaddr, const DiscoveredDevice& record, const CallLimits& limits) {
    const std::string address = FieldText(record.Eth0.IP);
    const std::string gateway = FieldText(record.Eth0.GW);
    const auto prefixLength = PrefixLengthOfMask(FieldText(record.Eth0.Mask));
    if (!prefixLength || !IsIPv4(address) || !IsIPv4(gateway))
        return false;
    const Credentials login{FieldText(record.User.U), FieldText(record.User.P)};
    const Credentials* credentials = login.user.empty() ? nullptr : &login;

    const CallResult interfaces =
        CallDevice(xaddr, Operation::GetNetworkInterfaces,
                   EmptyRequestBody(Operation::GetNetworkInterfaces), credentials, limits);
    if (interfaces.status != CallStatus::Ok)
        return false;
    const auto parsed = ParseNetworkInterfaces(Bytes(interfaces.body));
    if (!parsed || parsed->empty())
        return false;
    const std::string mac = MacText(record.Eth0.MAC);
    const NetworkInterface* target = nullptr;
    for (const NetworkInterface& candidate : *parsed) {
        if (SameMac(candidate.hwAddress, mac))
            target = &candidate;
    }
    for (const NetworkInterface& candidate : *parsed) {
        if (!target && candidate.enabled)
            target = &candidate;
    }
    if (!target)
        return false;

    const CallResult set = CallDevice(
        xaddr, Operation::SetNetworkInterfaces,
        SetNetworkInterfacesBody(target->token, address, *prefixLength), credentials, limits);
    const auto rebootNeeded =
        set.status == CallStatus::Ok ? ParseSetNetworkInterfaces(Bytes(set.body)) : std::nullopt;
    if (!rebootNeeded)
        return false;
    const CallResult gatewaySet =
        CallDevice(xaddr, Operation::SetNetworkDefaultGateway,
                   SetNetworkDefaultGatewayBody(gateway), credentials, limits);
    if (gatewaySet.status != CallStatus::Ok ||
        !ParseSetNetworkDefaultGateway(Bytes(gatewaySet.body)))
        return false;
    if (!*rebootNeeded)
        return true;
    const CallResult reboot =
        CallDevice(xaddr, Operation::SystemReboot, EmptyRequestBody(Operation::SystemReboot),
                   credentials, limits);
    return reboot.status == CallStatus::Ok && ParseSystemReboot(Bytes(reboot.body)).has_value();
}

}  // namespace quorlin::onvif
