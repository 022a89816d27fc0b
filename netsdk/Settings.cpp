/*
 * Turns ZQ_NETSDK_* variables into Settings and expands probe targets into datagram destinations.
 * Target text is split at commas, and each entry becomes an address, broadcast or all kind with a
 * port; durations are bounded decimals. SystemInterfaces and SystemLinkLocalCards read the
 * machine's cards through getifaddrs. ResolveTargets and ResolveOnvifTargets combine targets with
 * such an interface list and drop repeats, keeping first-seen order.
 */
#include "Settings.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>

#include "Ipv4.h"
#include "Trim.h"
#include "Wire.h"

namespace quorlin::netsdk {
namespace {

// A whole decimal number of at most `maxDigits` digits, nothing else.
std::optional<uint64_t> ParseDecimal(std::string_view text, std::size_t maxDigits) {
    // The digit limit keeps the value far from uint64 overflow: 9 digits give at most 999999999.
    // Empty text, signs and spaces are rejected.
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

// The build chooses the default: loopback everywhere, `all` only in the installable package,
// whose whole point is to find a site's devices on every card with no setting.
#ifndef QUORLIN_DEFAULT_TARGETS
#define QUORLIN_DEFAULT_TARGETS "127.0.0.1"
#endif

std::vector<Target> DefaultTargets() {
    auto targets = ParseTargetList(QUORLIN_DEFAULT_TARGETS);
    if (targets.empty())
        targets.push_back(Target{TargetKind::Address, 0x7F000001u, protocol::kDiscoveryPort});
    return targets;
}

std::vector<Target> ParseTargetList(std::string_view text) {
    std::vector<Target> targets;
    while (!text.empty()) {
        // For the last entry the comma is npos, and substr(0, npos) takes the rest.
        const auto comma = text.find(',');
        if (const auto target = ParseTarget(text.substr(0, comma))) {
            if (std::find(targets.begin(), targets.end(), *target) == targets.end())
                targets.push_back(*target);
        }
        if (comma == std::string_view::npos)
            break;
        // After a trailing comma the remaining text is empty, so the loop ends with no extra
        // entry.
        text.remove_prefix(comma + 1);
    }
    return targets;
}

std::optional<Target> ParseTarget(std::string_view text) {
    text = Trim(text);
    std::string_view host = text;
    uint16_t port = protocol::kDiscoveryPort;
    // The last colon splits host from port: "broadcast:9000" gives broadcast at 9000. An empty
    // port, a port of 0, one above 65535 or one over five digits rejects the whole entry.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const auto value = ParseDecimal(text.substr(colon + 1), 5);
        if (!value || *value == 0 || *value > 65535)
            return std::nullopt;
        port = static_cast<uint16_t>(*value);
    }
    // The host is not trimmed again, so "all :9000" does not match here and is handed to
    // ParseIpv4.
    if (host == "broadcast")
        return Target{TargetKind::Broadcast, 0, port};
    if (host == "all")
        return Target{TargetKind::All, 0, port};
    const auto address = ParseIpv4(host, Ipv4Digits::UpToThree);
    if (!address)
        return std::nullopt;
    return Target{TargetKind::Address, *address, port};
}

std::optional<Milliseconds> ParseDuration(std::string_view text) {
    const auto value = ParseDecimal(Trim(text), 9);
    // "600000" is accepted, while "0" and "600001" are rejected.
    if (!value || *value == 0 || *value > static_cast<uint64_t>(kMaxSettingDuration.count())) {
        return std::nullopt;
    }
    return Milliseconds(static_cast<Milliseconds::rep>(*value));
}

Settings ReadSettings(const EnvLookup& lookup) {
    Settings settings;
    if (const char* value = lookup("ZQ_NETSDK_TARGETS"))
        settings.targets = ParseTargetList(value);
    // This also covers a variable that is set but has no good entry.
    if (settings.targets.empty())
        settings.targets = DefaultTargets();

    const auto duration = [&](const char* name, Milliseconds fallback) {
        const char* value = lookup(name);
        if (!value)
            return fallback;
        // A bad value falls back to the default without any report.
        return ParseDuration(value).value_or(fallback);
    };
    settings.quiet = duration("ZQ_NETSDK_QUIET_MS", kDefaultQuiet);
    settings.passLimit = duration("ZQ_NETSDK_PASS_MS", kDefaultPassLimit);
    settings.timeout = duration("ZQ_NETSDK_TIMEOUT_MS", kDefaultTimeout);
    settings.onvif = onvif::ReadOnvifSettings(lookup);
    return settings;
}

Settings ReadSettingsFromEnvironment() {
    return ReadSettings([](const char* name) -> const char* { return std::getenv(name); });
}

namespace {

bool CanBroadcast(const InterfaceAddress& entry) {
    return entry.up && entry.broadcast && !entry.loopback;
}

void AddOnce(std::vector<Destination>& destinations, Destination destination) {
    if (std::find(destinations.begin(), destinations.end(), destination) == destinations.end())
        destinations.push_back(destination);
}

// The directed broadcast of one interface address, when its netmask leaves room for hosts.
std::optional<uint32_t> DirectedBroadcast(const InterfaceAddress& entry) {
    const auto prefix = PrefixLength(entry.netmask);
    // A /31 or /32 mask leaves no host range to broadcast to, and neither does a mask that
    // PrefixLength rejects.
    if (!prefix || *prefix > 30)
        return std::nullopt;
    return entry.address | ~entry.netmask;
}

}  // namespace

std::vector<uint32_t> BroadcastAddresses(std::span<const InterfaceAddress> interfaces) {
    std::vector<uint32_t> result;
    for (const InterfaceAddress& entry : interfaces) {
        const auto directed = CanBroadcast(entry) ? DirectedBroadcast(entry) : std::nullopt;
        if (!directed)
            continue;
        const uint32_t broadcast = *directed;
        if (std::find(result.begin(), result.end(), broadcast) == result.end()) {
            result.push_back(broadcast);
        }
    }
    return result;
}

std::vector<InterfaceAddress> SystemInterfaces() {
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) {
            continue;
        }
        InterfaceAddress item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        // ntohl converts to the host byte order that InterfaceAddress and the mask arithmetic
        // expect.
        item.address =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        item.netmask =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        // An alias label ("eth0:1") names the card before its colon.
        const std::string card = item.name.substr(0, item.name.find(':'));
        // if_nametoindex gives 0 when it finds no card, and such entries are skipped by the `all`
        // and ONVIF expansions.
        item.index = if_nametoindex(card.c_str());
        result.push_back(std::move(item));
    }
    // Each name was copied into a std::string, so freeing the list leaves the result intact.
    freeifaddrs(list);
    return result;
}

std::vector<Destination> ResolveTargets(std::span<const Target> targets,
                                        std::span<const InterfaceAddress> interfaces) {
    std::vector<Destination> result;
    const auto add = [&](Destination destination) { AddOnce(result, destination); };
    for (const Target& target : targets) {
        switch (target.kind) {
            case TargetKind::Address:
                add({target.address, target.port});
                break;
            case TargetKind::Broadcast:
                for (const uint32_t address : BroadcastAddresses(interfaces))
                    add({address, target.port});
                break;
            case TargetKind::All:
                for (const InterfaceAddress& card : interfaces) {
                    // The limited broadcast needs a named card to leave by, so cards with no index
                    // are skipped.
                    if (!CanBroadcast(card) || card.index == 0)
                        continue;
                    add({kLimitedBroadcast, target.port, card.index});
                    // This gathers the directed broadcasts of every address on the same card, such
                    // as eth0 and eth0:1. A card visited once per address yields the same
                    // destinations again, and AddOnce drops those repeats.
                    for (const InterfaceAddress& entry : interfaces) {
                        if (entry.index != card.index)
                            continue;
                        if (const auto directed = DirectedBroadcast(entry))
                            add({*directed, target.port, card.index});
                    }
                }
                break;
        }
    }
    return result;
}

std::vector<Destination> ResolveOnvifTargets(std::span<const Target> targets,
                                             std::span<const InterfaceAddress> interfaces,
                                             uint16_t port) {
    const uint32_t group = *ParseIpv4(onvif::kWsDiscoveryGroup, Ipv4Digits::NoLeadingZeros);
    std::vector<Destination> result;
    for (const Target& target : targets) {
        if (target.kind == TargetKind::Address) {
            // An address target keeps its address but takes the ONVIF `port` in place of its own.
            AddOnce(result, {target.address, port});
            continue;
        }
        // Broadcast and all expand alike here, to the group out of each card, once per card thanks
        // to AddOnce.
        for (const InterfaceAddress& card : interfaces) {
            if (CanBroadcast(card) && card.index != 0)
                AddOnce(result, {group, port, card.index});
        }
    }
    return result;
}

std::vector<LinkLocalCard> SystemLinkLocalCards() {
    std::vector<LinkLocalCard> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET6 || !entry->ifa_name)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        const unsigned flags = entry->ifa_flags;
        if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) || (flags & IFF_UP) == 0 ||
            (flags & IFF_LOOPBACK) != 0 || (flags & IFF_MULTICAST) == 0)
            continue;
        LinkLocalCard card{entry->ifa_name, if_nametoindex(entry->ifa_name)};
        // A card with several link-local addresses appears several times in the list, and is kept
        // once.
        if (card.index != 0 && std::find(result.begin(), result.end(), card) == result.end())
            result.push_back(std::move(card));
    }
    freeifaddrs(list);
    return result;
}

bool ReachesEveryCard(std::span<const Target> targets) {
    return std::any_of(targets.begin(), targets.end(),
                       [](const Target& target) { return target.kind == TargetKind::All; });
}

bool OnCardSubnet(uint32_t address, std::span<const InterfaceAddress> interfaces) {
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [address](const InterfaceAddress& entry) {
                           return entry.up && !entry.loopback && entry.netmask != 0 &&
                                  IsContiguousNetmask(entry.netmask) &&
                                  SameSubnet(entry.address, address, entry.netmask);
                       });
}

bool NeedsInterfaces(std::span<const Target> targets) {
    return std::any_of(targets.begin(), targets.end(),
                       [](const Target& target) { return target.kind != TargetKind::Address; });
}

std::vector<Destination> ResolveTargetsNow(std::span<const Target> targets) {
    // getifaddrs is called only when a broadcast or all target needs it; lists of plain addresses
    // resolve without it.
    return ResolveTargets(
        targets, NeedsInterfaces(targets) ? SystemInterfaces() : std::vector<InterfaceAddress>{});
}

}  // namespace quorlin::netsdk
