// OnvifDeviceSpec.cpp
#include "OnvifDeviceSpec.h"

#include <cstdio>

#include "Namespaces.h"

namespace quorlin::devsim::onvif {

// Starts from the struct's defaults and fills only the identity fields derived from `index`, plus
// the address and port passed in, so two cameras with different indexes differ in endpoint, serial
// and MAC.
OnvifDeviceSpec MakeCamera(int index, const std::string& address, uint16_t servicePort) {
    namespace ns = quorlin::onvif::ns;
    OnvifDeviceSpec d;
    char text[64];
    // The index becomes the last twelve hex digits, zero-padded; index 10 gives a UUID ending in
    // "00000000000a".
    std::snprintf(text, sizeof text, "urn:uuid:5e1a0000-0000-4000-8000-%012x", index);
    d.endpoint = text;
    // Six decimal digits, zero-padded, so index 7 gives "ONVIF000007".
    std::snprintf(text, sizeof text, "ONVIF%06d", index);
    d.serialNumber = text;
    // The four index bytes follow a fixed "02:0f" prefix, high byte first; index 258 gives
    // "02:0f:00:00:01:02".
    std::snprintf(text, sizeof text, "02:0f:%02x:%02x:%02x:%02x", (index >> 24) & 0xff,
                  (index >> 16) & 0xff, (index >> 8) & 0xff, index & 0xff);
    d.hwAddress = text;
    d.types = {{ns::kNetworkWsdl, "NetworkVideoTransmitter"}, {ns::kDeviceWsdl, "Device"}};
    // The hardware scope uses the default model, since `model` is not set here.
    d.scopes = {"onvif://www.onvif.org/type/video_encoder",
                "onvif://www.onvif.org/type/Network_Video_Transmitter",
                "onvif://www.onvif.org/hardware/" + d.model,
                "onvif://www.onvif.org/name/Simulated"};
    d.address = address;
    d.servicePort = servicePort;
    d.dnsServers = {"127.0.0.53"};
    return d;
}

}  // namespace quorlin::devsim::onvif
