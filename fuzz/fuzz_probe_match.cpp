// Datagrams as the ONVIF discovery route receives them: any bytes, from any source, answering
// the probe the pass sent or not.
#include <cstddef>
#include <cstdint>

#include "DeviceMapping.h"
#include "FuzzSupport.h"
#include "WsDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorlin;
    using namespace quorlin::netsdk;
    const std::span<const uint8_t> datagram(data, size);
    volatile std::size_t sink = 0;
    for (const char* probeId : {"urn:uuid:0a6dc791-2be6-4991-9af1-454778a1917a", "uuid:1"}) {
        const auto matches = onvif::ParseProbeMatches(datagram, probeId);
        if (!matches)
            continue;
        for (const onvif::ProbeMatch& match : *matches) {
            if (const auto xaddr = onvif::PickXAddr(match.xaddrs)) {
                sink = sink + fuzz::ReadTexts(onvif::MapProbeOnly(match, *xaddr));
                // A locked device's model: the match's hardware scope cut to leave room for the
                // mark.
                sink = sink + fuzz::ReadTexts(onvif::MapLocked(match, *xaddr, {}));
            }
        }
    }
    if (const auto probe = protocol::onvif::ParseProbe(datagram))
        sink = sink + probe->types.size();
    return 0;
}
