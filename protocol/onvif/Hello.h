// Hello.h: the WS-Discovery Hello a device sends when it joins the network or comes back from a
// reboot, read as a pure function over bytes, so that a client waiting for a moved device can
// hear it come back instead of only asking for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorlin::protocol::onvif {

inline constexpr const char* kHelloAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello";

// The XAddrs a Hello names. Nullopt for anything else: another message, malformed, oversized, or
// a Hello without an endpoint reference or an XAddr.
std::optional<std::vector<std::string>> ParseHelloXAddrs(std::span<const uint8_t> datagram);

}  // namespace quorlin::protocol::onvif
