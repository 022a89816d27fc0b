// ProbeScopes.h: which devices answer a WS-Discovery probe by its scopes. A probe that names
// scopes is answered only by a device that has, for each of them, a scope it matches under the
// probe's MatchBy rule; a device that cannot apply the rule stays silent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::devsim::onvif {

// The default rule: scheme and authority alike (case aside), the probe's path a segment-wise
// prefix of the device's, after percent-decoding; query and fragment not compared.
inline constexpr const char* kMatchByRfc3986 =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
// The scopes equal as strings.
inline constexpr const char* kMatchByStrcmp0 =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

struct ScopeQuery {
    std::vector<std::string> scopes;  // empty: every device
    std::string matchBy = kMatchByRfc3986;
};

// The scopes a probe asks for; nullopt when the datagram is not a probe.
std::optional<ScopeQuery> ReadProbeScopes(std::span<const uint8_t> datagram);

// Whether a device with `deviceScopes` answers `query`.
bool ScopesMatch(const ScopeQuery& query, std::span<const std::string> deviceScopes);

// `text` with every byte outside RFC 3986's unreserved set percent-encoded, for a scope's last
// segment.
std::string ScopeSegment(std::string_view text);

}  // namespace quorlin::devsim::onvif
