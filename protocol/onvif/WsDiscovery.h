// WsDiscovery.h: the WS-Discovery messages of the ONVIF route, SOAP 1.2 over UDP, as pure
// functions over bytes. The SDK builds probes and reads matches; the simulator does the reverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Xml.h"

namespace quorlin::protocol::onvif {

constexpr uint16_t kWsDiscoveryPort = 3702;
constexpr const char* kWsDiscoveryGroup = "239.255.255.250";
// The link-local group of IPv6 (FF02::C), which the SDK probes only out of cards with `all`.
constexpr const char* kWsDiscoveryGroup6 = "ff02::c";
// Largest datagram taken as a discovery message; a bigger one is dropped unread.
constexpr std::size_t kMaxDiscoveryDatagram = 16 * 1024;

// "urn:uuid:" and a random version-4 UUID.
std::string NewMessageId();

// A device answers a probe only when it has every type the probe lists, so one probe for
// "dn:NetworkVideoTransmitter tds:Device" would find cameras only. A pass sends both kinds:
// transmitters (cameras, also older ones that do not list tds:Device) and every ONVIF device
// (recorders and decoders among them), each with a message id of its own.
enum class ProbeKind {
    Transmitters,  // dn:NetworkVideoTransmitter
    Devices,       // tds:Device
};
inline constexpr ProbeKind kProbeKinds[] = {ProbeKind::Transmitters, ProbeKind::Devices};

std::string BuildProbe(std::string_view messageId, ProbeKind kind);

struct Probe {
    std::string messageId;
    std::vector<QualifiedName> types;  // empty: every device matches
};
std::optional<Probe> ParseProbe(std::span<const uint8_t> datagram);

struct ProbeMatch {
    std::string endpoint;  // the endpoint reference's address, usually "urn:uuid:..."
    std::vector<QualifiedName> types;
    std::vector<std::string> scopes;
    std::vector<std::string> xaddrs;
    unsigned metadataVersion = 0;
    friend bool operator==(const ProbeMatch&, const ProbeMatch&) = default;
};

// The matches of a ProbeMatches that relates to `probeMessageId`. Nullopt for anything else:
// not a ProbeMatches, a reply to another message, malformed, oversized, or a match without an
// endpoint reference or an XAddr.
std::optional<std::vector<ProbeMatch>> ParseProbeMatches(std::span<const uint8_t> datagram,
                                                         std::string_view probeMessageId);
// The same for a reply to any one of `probeMessageIds` (the probes a pass has sent).
std::optional<std::vector<ProbeMatch>> ParseProbeMatches(
    std::span<const uint8_t> datagram, std::span<const std::string> probeMessageIds);

// The ProbeMatches a device sends in answer to `relatesTo`.
std::string BuildProbeMatches(std::string_view messageId, std::string_view relatesTo,
                              const ProbeMatch& match);

// Whether a device of `deviceTypes` answers a probe for `probeTypes` (every probed type must be
// one of the device's).
bool TypesMatch(std::span<const QualifiedName> probeTypes,
                std::span<const QualifiedName> deviceTypes);

}  // namespace quorlin::protocol::onvif
