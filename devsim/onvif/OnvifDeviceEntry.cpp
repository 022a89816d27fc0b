// OnvifDeviceEntry.cpp
#include "OnvifDeviceEntry.h"

#include <arpa/inet.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "DeviceRecord.h"
#include "Ipv4.h"
#include "Namespaces.h"
#include "ProbeScopes.h"

namespace quorlin::devsim::onvif {

// The list is built in a fixed order: streaming profile, the type, video_encoder only for
// transmitters, hardware, name and location. The model and name pass through ScopeSegment before
// they are joined.
std::vector<std::string> StandardScopes(const std::string& typeScope, const std::string& model,
                                        const std::string& name) {
    const std::string onvif = "onvif://www.onvif.org/";
    std::vector<std::string> scopes{onvif + "Profile/Streaming", onvif + "type/" + typeScope};
    if (typeScope == "Network_Video_Transmitter")
        scopes.push_back(onvif + "type/video_encoder");
    scopes.push_back(onvif + "hardware/" + ScopeSegment(model));
    scopes.push_back(onvif + "name/" + ScopeSegment(name));
    scopes.push_back(onvif + "location/country/unknown");
    return scopes;
}

OnvifDeviceEntry MakeCamera(int index, const std::string& address, uint16_t servicePort) {
    namespace ns = quorlin::protocol::onvif::ns;
    OnvifDeviceEntry d;
    char text[64];
    // The index fills the last 12 hex digits of the UUID, so index 26 gives
    // "urn:uuid:5e1a0000-0000-4000-8000-00000000001a" and serial "ONVIF000026".
    std::snprintf(text, sizeof text, "urn:uuid:5e1a0000-0000-4000-8000-%012x", index);
    d.endpoint = text;
    std::snprintf(text, sizeof text, "ONVIF%06d", index);
    d.serialNumber = text;
    // The index's four bytes, high byte first, follow a fixed 02:0f prefix. For example, index 26
    // gives "02:0f:00:00:00:1a".
    std::snprintf(text, sizeof text, "02:0f:%02x:%02x:%02x:%02x", (index >> 24) & 0xff,
                  (index >> 16) & 0xff, (index >> 8) & 0xff, index & 0xff);
    d.hwAddress = text;
    d.types = {{ns::kNetworkWsdl, "NetworkVideoTransmitter"}, {ns::kDeviceWsdl, "Device"}};
    // d.model still holds its default here, and the name scope is the serial just set.
    d.scopes = StandardScopes("Network_Video_Transmitter", d.model, d.serialNumber);
    d.address = address;
    d.servicePort = servicePort;
    d.dnsServers = {"127.0.0.53"};
    return d;
}

namespace {

// A name-based UUID would need SHA-1 again; an FNV-1a hash of SN and MAC is stable enough to
// name a simulated device.
std::string EndpointOf(const DiscoveredDevice& record) {
    // These are the 64-bit FNV-1a offset basis and prime. The SN is hashed up to its first NUL
    // within the field, while all of the MAC's bytes are hashed.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](const void* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= static_cast<const uint8_t*>(bytes)[i];
            hash *= 0x100000001b3ull;
        }
    };
    mix(record.SN, strnlen(record.SN, sizeof record.SN));
    mix(record.Eth0.MAC, sizeof record.Eth0.MAC);
    char text[64];
    // The groups take the hash's top 32 bits, the next 16, the low 12, the top 12 again and the
    // low 48, so some bits appear twice. The leading 4 and 8 are written as fixed digits.
    std::snprintf(text, sizeof text, "urn:uuid:%08x-%04x-4%03x-8%03x-%012llx",
                  static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash >> 16) & 0xffff,
                  static_cast<unsigned>(hash) & 0xfff, static_cast<unsigned>(hash >> 52) & 0xfff,
                  static_cast<unsigned long long>(hash & 0xffffffffffffull));
    return text;
}

}  // namespace

std::string LinkLocalAddress(const std::string& hwAddress) {
    // A text that does not parse as a colon-separated MAC gives an empty address.
    const auto mac = ParseMac(hwAddress, MacSeparators::Colon);
    if (!mac)
        return {};
    const MacAddress& b = *mac;
    in6_addr address{};
    address.s6_addr[0] = 0xfe;
    address.s6_addr[1] = 0x80;
    // This is the modified EUI-64 form: the first byte's bit 0x02 is flipped and ff:fe is inserted
    // in the middle. For example, 02:51:7f:28:00:02 gives interface id 00:51:7f:ff:fe:28:00:02,
    // and the result is fe80::51:7fff:fe28:2; bytes 2 to 7 stay zero.
    const uint8_t interfaceId[8] = {static_cast<uint8_t>(b[0] ^ 2),
                                    static_cast<uint8_t>(b[1]),
                                    static_cast<uint8_t>(b[2]),
                                    0xff,
                                    0xfe,
                                    static_cast<uint8_t>(b[3]),
                                    static_cast<uint8_t>(b[4]),
                                    static_cast<uint8_t>(b[5])};
    std::memcpy(address.s6_addr + 8, interfaceId, sizeof interfaceId);
    char text[INET6_ADDRSTRLEN];
    // If inet_ntop fails, the function returns an empty string rather than a partial text.
    return inet_ntop(AF_INET6, &address, text, sizeof text) ? text : "";
}

OnvifDeviceEntry OnvifEntryFromRecord(const DiscoveredDevice& record) {
    namespace ns = quorlin::protocol::onvif::ns;
    OnvifDeviceEntry d;
    const std::string model(FieldText(record.Model));
    // The type is the first three characters. "NVR-X100" gives type "NVR" and model "X100", while
    // a model with no dash at index 3 is kept whole. A type other than NVR, DVR or DEC counts as a
    // transmitter.
    const std::string type = model.substr(0, 3);
    d.model = model.size() > 4 && model[3] == '-' ? model.substr(4) : model;
    std::string typeName = "NetworkVideoTransmitter";
    std::string typeScope = "Network_Video_Transmitter";
    if (type == "NVR" || type == "DVR") {
        typeName = "NetworkVideoStorage";
        typeScope = "Network_Video_Storage";
    } else if (type == "DEC") {
        typeName = "NetworkVideoDisplay";
        typeScope = "Network_Video_Decoder";
    }
    d.types = {{ns::kNetworkWsdl, typeName}, {ns::kDeviceWsdl, "Device"}};
    char text[64];
    // Version's high 16 bits are the major number and its low 16 the minor, so 0x00020003 prints
    // "V2.3". BuildDate packs a 16-bit year over one byte each for month and day.
    std::snprintf(text, sizeof text, "V%u.%u build %04u-%02u-%02u", record.Version >> 16,
                  record.Version & 0xffff, record.BuildDate >> 16, (record.BuildDate >> 8) & 0xff,
                  record.BuildDate & 0xff);
    d.firmwareVersion = text;
    d.serialNumber = FieldText(record.SN);
    // A device's name is its serial, so that a search by name finds one device.
    d.scopes = StandardScopes(typeScope, d.model, d.serialNumber);
    d.hwAddress = MacText(record.Eth0.MAC);
    d.address = FieldText(record.Eth0.IP);
    // A mask that is not dotted decimal counts as /8, one with a gap by its ones.
    const auto mask = ParseIpv4(FieldText(record.Eth0.Mask), Ipv4Digits::NoLeadingZeros);
    d.prefixLength = mask ? std::popcount(*mask) : 8;
    d.gateway = FieldText(record.Eth0.GW);
    d.dnsServers.clear();
    // Empty DNS fields are skipped, so a record with neither one leaves the list empty.
    for (const std::string_view dns : {FieldText(record.Eth0.DNS1), FieldText(record.Eth0.DNS2)}) {
        if (!dns.empty())
            d.dnsServers.emplace_back(dns);
    }
    d.servicePort = record.Port.Private;
    // An RTSP port of 0 makes GetStreamUri name no port in its URI.
    d.rtspPort = record.Port.Rtsp;
    d.user = FieldText(record.User.U);
    d.password = FieldText(record.User.P);
    d.endpoint = EndpointOf(record);
    return d;
}

}  // namespace quorlin::devsim::onvif
