// Announcements.h: the WS-Discovery Hello a device multicasts when it joins the network (at
// start, after a restart, at a new address) and the Bye it sends when it leaves, in the
// 2005/04 form ONVIF devices speak.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Hello.h"
#include "WsDiscovery.h"

namespace quorlin::devsim::onvif {

// Orders a device's messages: the instance grows at each restart, the number with each message.
struct AppSequence {
    uint64_t instanceId = 1;
    uint64_t messageNumber = 1;
};

using quorlin::protocol::onvif::kHelloAction;
inline constexpr const char* kByeAction = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Bye";

// The device's endpoint, types, scopes, XAddrs and metadata version.
std::string BuildHello(std::string_view messageId,
                       const quorlin::protocol::onvif::ProbeMatch& device,
                       const AppSequence& sequence);
std::string BuildBye(std::string_view messageId, std::string_view endpoint,
                     const AppSequence& sequence);

}  // namespace quorlin::devsim::onvif
