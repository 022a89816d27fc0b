#include "OnvifDevices.h"

#include <algorithm>

#include "Ipv4.h"

namespace quorlin::devsim {
namespace {

uint32_t Netmask(int prefixLength) {
    return prefixLength <= 0 ? 0 : ~0u << (32 - std::min(prefixLength, 32));
}

}  // namespace

onvif::OnvifDeviceEntry OnvifEntryOf(const DeviceEntry& device, bool allowAnyAddress) {
    onvif::OnvifDeviceEntry spec = onvif::OnvifEntryFromRecord(device.record);
    spec.serviceSilent = device.behaviour.serviceSilent;
    spec.rejectRepeatedNonce = !device.behaviour.acceptRepeatedNonce;
    spec.rebootNeeded = device.behaviour.rebootNeeded;
    spec.looseNamespaces = device.behaviour.looseNamespaces;
    spec.rebootTime = std::chrono::milliseconds(device.behaviour.rebootMs);
    spec.loopbackOnly = !allowAnyAddress;
    spec.faults.insert(device.behaviour.faults.begin(), device.behaviour.faults.end());
    return spec;
}

std::string StartOnvifDevices(onvif::OnvifSimulator& simulator,
                              const std::vector<DeviceEntry>& fleet,
                              const OnvifDevicesSettings& settings, JsonLog& log,
                              CardAddresses* card) {
    // On a card that carries IPv6, each device has its own link-local address, as real ones
    // do, unless the fleet turns it off.
    const bool ipv6 = card && card->HasIpv6();
    std::vector<onvif::OnvifDeviceEntry> devices;
    for (const DeviceEntry& device : fleet) {
        if (device.protocol != DeviceProtocol::Onvif)
            continue;
        devices.push_back(OnvifEntryOf(device, settings.allowAnyAddress));
        if (ipv6 && device.behaviour.ipv6)
            devices.back().linkLocal = onvif::LinkLocalAddress(devices.back().hwAddress);
    }
    onvif::OnvifSimulatorOptions options;
    options.discoveryAddress = settings.discoveryAddress;
    options.discoveryPort = settings.discoveryPort;
    options.announceAddress = settings.helloAddress;
    options.announcePort = settings.helloPort;
    // Any address on the card names it for the group's join, and the devices' own are on it by
    // then; the membership stays with the card when they move.
    if (!settings.card.empty() && !devices.empty())
        options.multicastCardAddress = devices.front().address;
    options.log = [&log](std::string_view event, const JsonObject& line) {
        log.Write(event, line);
    };
    if (card) {
        options.claimAddress = [card](const std::string& address,
                                      int prefixLength) -> std::optional<std::string> {
            const auto parsed = ParseIpv4(address, Ipv4Digits::UpToThree);
            if (!parsed)
                return "'" + address + "' is not an IPv4 address";
            return card->Use(*parsed, Netmask(prefixLength));
        };
        options.releaseAddress = [card](const std::string& address, int prefixLength) {
            if (const auto parsed = ParseIpv4(address, Ipv4Digits::UpToThree))
                card->Release(*parsed, Netmask(prefixLength));
        };
    }
    if (ipv6) {
        options.ipv6Card = card->Name();
        options.ipv6CardIndex = static_cast<unsigned>(card->Index());
        options.claimLinkLocal = [card](const std::string& linkLocal) {
            return card->UseLinkLocal(linkLocal);
        };
        options.releaseLinkLocal = [card](const std::string& linkLocal) {
            card->ReleaseLinkLocal(linkLocal);
        };
    }
    std::string error;
    if (!simulator.Start(std::move(devices), options, error))
        return "ONVIF devices: " + error;
    return {};
}

}  // namespace quorlin::devsim
