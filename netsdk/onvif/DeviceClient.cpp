// DeviceClient.cpp: the sequences of device-service calls behind a read and a modify.
#include "DeviceClient.h"

#include <array>
#include <optional>

#include "DeviceRecord.h"
#include "Ipv4.h"

namespace quorlin::netsdk::onvif {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

bool IsRead(Operation operation) {
    switch (operation) {
        case Operation::GetDeviceInformation:
        case Operation::GetNetworkInterfaces:
        case Operation::GetNetworkDefaultGateway:
        case Operation::GetDNS:
        case Operation::GetNetworkProtocols:
            return true;
        case Operation::SetNetworkInterfaces:
        case Operation::SetNetworkDefaultGateway:
        case Operation::SystemReboot:
            return false;
    }
    return false;
}

// A read may reach the device twice, and is hedged when the limits carry the pass's times; a
// change goes out once. Each transfer carries a token of its own.
CallResult Call(const XAddr& xaddr, Operation operation, const std::string& bodyXml,
                const Credentials* credentials, bool hedgeReply, const CallLimits& limits) {
    const RequestBody body = [&] {
        std::optional<UsernameToken> token;
        if (credentials)
            token = MakeUsernameToken(*credentials, std::chrono::system_clock::now());
        return BuildRequest(bodyXml, token);
    };
    const auto reply =
        IsRead(operation)
            ? PostIdempotentSoap(xaddr.url, OperationAction(operation), body, hedgeReply, limits)
            : PostSoap(xaddr.url, OperationAction(operation), body(), limits);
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

// The five reads with one login, and what stopped them: a refusal of either of the two that
// identify the device, or no answer at all. An operation the device faults on is passed over.
struct ReadAttempt {
    CallStatus status = CallStatus::Failed;
    DeviceSettings settings;
};

template <typename Parsed, typename Parse>
bool Take(const CallResult& result, Parse parse, Parsed& into) {
    if (result.status != CallStatus::Ok)
        return false;
    auto parsed = parse(Bytes(result.body));
    if (!parsed)
        return false;
    into = std::move(*parsed);
    return true;
}

ReadAttempt ReadWith(const XAddr& xaddr, const Credentials* credentials, const CallLimits& limits) {
    ReadAttempt attempt;
    DeviceSettings& settings = attempt.settings;
    // A late reply is raced by the request sent again only when that cannot cost the device a
    // refused login twice at once: anonymous, or a login the device has accepted in this read.
    bool accepted = credentials == nullptr;
    // Only an answer counts: another fault may come before the device looks at the login at all.
    auto call = [&](Operation operation) {
        CallResult result =
            Call(xaddr, operation, EmptyRequestBody(operation), credentials, accepted, limits);
        accepted = accepted || result.status == CallStatus::Ok;
        return result;
    };
    const CallResult info = call(Operation::GetDeviceInformation);
    if (info.status == CallStatus::NotAuthorized || info.status == CallStatus::Unreachable)
        return {info.status, {}};
    settings.hasInformation = Take(info, ParseDeviceInformation, settings.information);
    const CallResult interfaces = call(Operation::GetNetworkInterfaces);
    if (interfaces.status == CallStatus::NotAuthorized ||
        interfaces.status == CallStatus::Unreachable) {
        attempt.status = interfaces.status;
        return attempt;
    }
    settings.hasInterfaces = Take(interfaces, ParseNetworkInterfaces, settings.interfaces);
    // The rest fills in what the device offers; a device gone silent is not waited on again.
    const CallResult gateway = call(Operation::GetNetworkDefaultGateway);
    Take(gateway, ParseNetworkDefaultGateway, settings.gateways);
    if (gateway.status != CallStatus::Unreachable) {
        const CallResult dns = call(Operation::GetDNS);
        Take(dns, ParseDns, settings.dnsServers);
        if (dns.status != CallStatus::Unreachable)
            Take(call(Operation::GetNetworkProtocols), ParseNetworkProtocols, settings.protocols);
    }
    attempt.status =
        settings.hasInformation || settings.hasInterfaces ? CallStatus::Ok : CallStatus::Failed;
    return attempt;
}

// What an earlier login's refused read had already answered stays, unless a later one answers it.
void KeepAnswered(DeviceSettings& kept, const DeviceSettings& answered) {
    if (answered.hasInformation && !kept.hasInformation) {
        kept.hasInformation = true;
        kept.information = answered.information;
    }
    if (answered.hasInterfaces && !kept.hasInterfaces) {
        kept.hasInterfaces = true;
        kept.interfaces = answered.interfaces;
    }
}

}  // namespace

CallResult CallDevice(const XAddr& xaddr, Operation operation, const std::string& bodyXml,
                      const Credentials* credentials, const CallLimits& limits) {
    return Call(xaddr, operation, bodyXml, credentials, credentials == nullptr, limits);
}

DeviceReadResult ReadDevice(const ProbeMatch& match, const XAddr& xaddr, LoginMemory& logins,
                            const CallLimits& limits) {
    const LoginPlan plan = logins.Plan(match.endpoint, xaddr.host);
    DeviceSettings answered;
    bool refused = false;
    for (const Login& login : plan.logins) {
        const Credentials* tried = IsAnonymous(login) ? nullptr : &login;
        ReadAttempt attempt = ReadWith(xaddr, tried, limits);
        if (attempt.status == CallStatus::Ok) {
            logins.Worked(match.endpoint, login, plan.generation);
            KeepAnswered(attempt.settings, answered);
            return {MapDevice(match, xaddr, attempt.settings, tried), ReadState::Read};
        }
        KeepAnswered(answered, attempt.settings);
        // Only a refusal is worth another login; a device that does not answer, or answers
        // nonsense, will not do better with another password.
        refused = attempt.status == CallStatus::NotAuthorized;
        if (!refused)
            break;
        logins.Refused(xaddr.host, login, plan.generation);
    }
    if (refused)
        return {MapLocked(match, xaddr, answered), ReadState::NeedsPassword};
    if (answered.hasInformation || answered.hasInterfaces)
        return {MapDevice(match, xaddr, answered, nullptr), ReadState::Read};
    return {MapProbeOnly(match, xaddr), ReadState::NoAnswer};
}

DiscoveredDevice ReadDevice(const ProbeMatch& match, const XAddr& xaddr,
                            std::span<const Credentials> credentials, const CallLimits& limits) {
    LoginMemory logins({credentials.begin(), credentials.end()});
    return ReadDevice(match, xaddr, logins, limits).record;
}

bool SendModify(const XAddr& xaddr, const DiscoveredDevice& record, const CallLimits& limits) {
    const std::string address(FieldText(record.Eth0.IP));
    const std::string gateway(FieldText(record.Eth0.GW));
    const auto prefixLength = PrefixLengthOfMask(FieldText(record.Eth0.Mask));
    // A device takes dotted decimal without leading zeros.
    if (!prefixLength || !ParseIpv4(address, Ipv4Digits::NoLeadingZeros) ||
        !ParseIpv4(gateway, Ipv4Digits::NoLeadingZeros))
        return false;
    const Credentials login{std::string(FieldText(record.User.U)),
                            std::string(FieldText(record.User.P))};
    const Credentials* credentials = login.user.empty() ? nullptr : &login;

    const CallResult interfaces =
        CallDevice(xaddr, Operation::GetNetworkInterfaces,
                   EmptyRequestBody(Operation::GetNetworkInterfaces), credentials, limits);
    if (interfaces.status != CallStatus::Ok)
        return false;
    const auto parsed = ParseNetworkInterfaces(Bytes(interfaces.body));
    if (!parsed || parsed->empty())
        return false;
    const MacAddress mac = std::to_array(record.Eth0.MAC);
    const NetworkInterface* target = nullptr;
    for (const NetworkInterface& candidate : *parsed) {
        if (ParseMac(candidate.hwAddress, MacSeparators::ColonOrDash) == mac)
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

}  // namespace quorlin::netsdk::onvif
