// Replies as the ONVIF device service may send them: every reader is given the same bytes, and
// what they read is mapped into a record, as the SDK does.
#include <cstddef>
#include <cstdint>

#include "DeviceMapping.h"
#include "DeviceService.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin;
    using namespace quorlin::netsdk;
    const std::span<const uint8_t> reply(data, size);
    onvif::DeviceSettings settings;
    if (auto info = onvif::ParseDeviceInformation(reply))
        settings.information = *info;
    if (auto interfaces = onvif::ParseNetworkInterfaces(reply))
        settings.interfaces = *interfaces;
    if (auto gateways = onvif::ParseNetworkDefaultGateway(reply))
        settings.gateways = *gateways;
    if (auto dns = onvif::ParseDns(reply))
        settings.dnsServers = *dns;
    if (auto protocols = onvif::ParseNetworkProtocols(reply))
        settings.protocols = *protocols;
    volatile std::size_t sink = 0;
    sink = sink + onvif::ParseSetNetworkInterfaces(reply).value_or(false) +
           onvif::ParseSetNetworkDefaultGateway(reply) +
           onvif::ParseSystemReboot(reply).value_or("").size();
    if (const auto fault = onvif::ParseFault(reply))
        sink = sink + fault->IsNotAuthorized() + fault->reason.size();
    const onvif::ProbeMatch match{"urn:uuid:1", {}, {}, {"http://127.0.0.1/"}, 0};
    const onvif::Credentials login{"admin", "admin"};
    sink = sink + fuzz::ReadTexts(
                      onvif::MapDevice(match, *onvif::PickXAddr(match.xaddrs), settings, &login));
    return 0;
}
