/*
 * Answers questions about the host's network. It tells whether an IPv4 address is the broadcast of
 * any card, and whether route tables in the /proc text form lead anywhere past directly attached
 * links. It also tells whether the process runs in a network namespace of its own with no such
 * route. InTestNetworkNamespace reads the tables and hands their text to RouteBeyondOwnLinks, so
 * the parser can be fed any text.
 */
#include "DeviceAddressRules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace quorlin::devsim {

bool IsBroadcastAddress(uint32_t address) {
    if (address == 0xFFFFFFFFu)
        return true;
    if (IsLoopback(address))
        return false;
    ifaddrs* list = nullptr;
    // When the card list cannot be read, the address counts as no broadcast.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_BROADCAST) || !entry->ifa_broadaddr) {
            continue;
        }
        const auto* broadcast = reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr);
        // The address is in host order, so the card's network-order broadcast is converted before
        // comparing.
        found = ntohl(broadcast->sin_addr.s_addr) == address;
    }
    ::freeifaddrs(list);
    return found;
}

namespace {

constexpr unsigned long kRouteGateway = 0x0002;  // RTF_GATEWAY
constexpr unsigned long kRouteReject = 0x0200;   // RTF_REJECT

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

unsigned long Hex(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 16);
}

}  // namespace

std::optional<std::string> RouteBeyondOwnLinks(std::string_view ipv4Routes,
                                               std::string_view ipv6Routes) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., after a header line.
    std::istringstream ipv4{std::string(ipv4Routes)};
    std::string line;
    std::getline(ipv4, line);
    while (std::getline(ipv4, line)) {
        const auto f = Fields(line);
        // Reject routes lead nowhere, so they are passed over, as are lines too short to hold the
        // fields.
        if (f.size() < 8 || (Hex(f[3]) & kRouteReject))
            continue;
        // Destination and mask both 0 make a default route, as in 'eth0 00000000 0101A8C0 0003 0 0
        // 0 00000000'. Byte order does not matter for a zero.
        if (Hex(f[1]) == 0 && Hex(f[7]) == 0)
            return "an IPv4 default route on " + f[0];
        // The flags 0003 in that example also carry the gateway bit 0x0002, and any gatewayed
        // route counts, not only a default one.
        if (Hex(f[3]) & kRouteGateway)
            return "an IPv4 route via a gateway on " + f[0];
    }
    // Destination, its length, source, its length, next hop, metric, references, use, flags,
    // card; no header.
    std::istringstream ipv6{std::string(ipv6Routes)};
    while (std::getline(ipv6, line)) {
        const auto f = Fields(line);
        if (f.size() < 10 || (Hex(f[8]) & kRouteReject))
            continue;
        // A prefix length of 00 means ::/0, the default route.
        if (Hex(f[1]) == 0)
            return "an IPv6 default route on " + f[9];
        if (Hex(f[8]) & kRouteGateway)
            return "an IPv6 route via a gateway on " + f[9];
    }
    return std::nullopt;
}

bool InTestNetworkNamespace(std::string* why) {
    const auto fail = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    struct stat own {};
    struct stat init {};
    // Inode and device of both namespace links must match; if either stat fails, this test is
    // passed over and the routes alone decide.
    if (::stat("/proc/self/ns/net", &own) == 0 && ::stat("/proc/1/ns/net", &init) == 0 &&
        own.st_ino == init.st_ino && own.st_dev == init.st_dev) {
        return fail("this process shares the machine's network namespace");
    }
    const auto read = [](const char* path) -> std::optional<std::string> {
        std::ifstream in(path);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const auto ipv4 = read("/proc/net/route");
    if (!ipv4)
        return fail("cannot read /proc/net/route");
    // A kernel without IPv6 has no table for it, and so no IPv6 route to fear.
    const auto ipv6 = read("/proc/net/ipv6_route").value_or("");
    // Only a namespace whose routes all stay on its own links counts as made for a test.
    if (const auto route = RouteBeyondOwnLinks(*ipv4, ipv6))
        return fail("this network namespace has " + *route + ", so it is not one made for a test");
    return true;
}

}  // namespace quorlin::devsim
