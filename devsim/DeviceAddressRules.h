// DeviceAddressRules.h: the rules that keep the simulator on loopback or inside a test's own
// network namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin::devsim {

// 127.0.0.0/8.
constexpr bool IsLoopback(uint32_t address) {
    return (address >> 24) == 127;
}

// 255.255.255.255, or the broadcast address of one of this machine's interface addresses.
bool IsBroadcastAddress(uint32_t address);

// The first route of the routing tables given (the text of /proc/net/route and
// /proc/net/ipv6_route) that leads beyond the namespace's own links: a default route or one via
// a gateway. nullopt when there is none.
std::optional<std::string> RouteBeyondOwnLinks(std::string_view ipv4Routes,
                                               std::string_view ipv6Routes);

// True only when this process runs in a network namespace that a test made for itself: one with
// no route beyond its own links, so that nothing sent from it can leave the machine. The
// machine's own namespace has a default route; where process 1's namespace can be read, being in
// it is refused too. False with `why` saying so otherwise.
bool InTestNetworkNamespace(std::string* why = nullptr);

}  // namespace quorlin::devsim
