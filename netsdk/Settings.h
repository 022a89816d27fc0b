// Settings.h: the SDK's own settings, read from ZQ_NETSDK_* environment variables when the SDK
// is initialised, and the expansion of probe targets into datagram destinations.
//
// Everything here except SystemInterfaces() is pure so that the parsing and the broadcast
// computation can be checked without touching the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OnvifSettings.h"

namespace quorlin::netsdk {

using Milliseconds = std::chrono::milliseconds;

constexpr Milliseconds kDefaultQuiet{300};
constexpr Milliseconds kDefaultPassLimit{3000};
constexpr Milliseconds kDefaultTimeout{2000};
// Largest duration accepted from the environment (ten minutes).
constexpr Milliseconds kMaxSettingDuration{600000};

// One entry of ZQ_NETSDK_TARGETS.
enum class TargetKind {
    Address,    // one IPv4 address
    Broadcast,  // the directed broadcast address of every up interface address
    All,        // every card: the limited broadcast out of each, and its directed broadcasts
};

struct Target {
    TargetKind kind = TargetKind::Address;
    uint32_t address = 0;  // host byte order; only for TargetKind::Address
    uint16_t port = 0;

    friend bool operator==(const Target&, const Target&) = default;
};

struct Settings {
    std::vector<Target> targets;
    Milliseconds quiet = kDefaultQuiet;
    Milliseconds passLimit = kDefaultPassLimit;
    Milliseconds timeout = kDefaultTimeout;
    onvif::OnvifSettings onvif;
};

// The default probe target list: the build's QUORLIN_DEFAULT_TARGETS, which is 127.0.0.1 at the
// discovery port in every build but the installable package's (`all`).
std::vector<Target> DefaultTargets();

// The good entries of a comma-separated target list, in order, without repeats; bad entries are
// skipped.
std::vector<Target> ParseTargetList(std::string_view text);

// Looks up one environment variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char* name)>;

// Reads the settings through `lookup`. A missing or bad value gives that setting's default;
// bad entries of the target list are skipped, and a list with no good entry gives the default.
Settings ReadSettings(const EnvLookup& lookup);
Settings ReadSettingsFromEnvironment();

// "a.b.c.d:port", "a.b.c.d" (discovery port), "broadcast", "broadcast:port", "all" or "all:port";
// the address in groups of one to three digits, leading zeros decimal.
std::optional<Target> ParseTarget(std::string_view text);

// A positive whole number of milliseconds, at most kMaxSettingDuration.
std::optional<Milliseconds> ParseDuration(std::string_view text);

// One IPv4 address of a network interface, as getifaddrs() reports it.
struct InterfaceAddress {
    std::string name;
    uint32_t address = 0;  // host byte order
    uint32_t netmask = 0;  // host byte order
    bool up = false;
    bool broadcast = false;  // the interface supports broadcast
    bool loopback = false;
    unsigned index = 0;  // the card's interface index; 0 when unknown
};

// The directed broadcast address (address | ~netmask) of every up, broadcast-capable,
// non-loopback interface address whose netmask is contiguous and leaves room for hosts (prefix of
// at most 30 bits), without repeats, in interface order.
std::vector<uint32_t> BroadcastAddresses(std::span<const InterfaceAddress> interfaces);

// The machine's IPv4 interface addresses.
std::vector<InterfaceAddress> SystemInterfaces();

struct Destination {
    uint32_t address = 0;  // host byte order
    uint16_t port = 0;
    // The card the datagram must leave by, or 0 to let the routing table choose. The limited
    // broadcast needs one: it is never routed, and a card without a default route could not
    // send it at all.
    unsigned interfaceIndex = 0;

    friend bool operator==(const Destination&, const Destination&) = default;
};

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// The datagram destinations of `targets`, without repeats: plain targets as they are, broadcast
// targets as the directed broadcast address of each interface address, and `all` as the limited
// broadcast out of every up, broadcast-capable, non-loopback card with an IPv4 address, followed
// by that card's directed broadcasts sent out of it.
std::vector<Destination> ResolveTargets(std::span<const Target> targets,
                                        std::span<const InterfaceAddress> interfaces);

// Where the ONVIF probes of `targets` go, without repeats: an address target's address at `port`
// (its own port is our protocol's), and for `broadcast` and `all` the WS-Discovery group at
// `port` out of every card that `all` reaches. A multicast to that group leaves with a hop limit
// of one, so it stays on the card's link as a directed broadcast stays on its subnet.
std::vector<Destination> ResolveOnvifTargets(std::span<const Target> targets,
                                             std::span<const InterfaceAddress> interfaces,
                                             uint16_t port);

// A card with an IPv6 link-local address, as getifaddrs() reports it.
struct LinkLocalCard {
    std::string name;
    unsigned index = 0;
    friend bool operator==(const LinkLocalCard&, const LinkLocalCard&) = default;
};

// The up, multicast-capable, non-loopback cards that have an IPv6 link-local address, each once.
std::vector<LinkLocalCard> SystemLinkLocalCards();

// Whether a target is `all`: only then do the ONVIF probes also go to [FF02::C], out of every
// card with a link-local address. Nothing else of IPv6 is ever a target.
bool ReachesEveryCard(std::span<const Target> targets);

// Whether `address` lies on the subnet of an up, non-loopback interface address.
bool OnCardSubnet(uint32_t address, std::span<const InterfaceAddress> interfaces);

// Whether `targets` needs the machine's interfaces to be resolved.
bool NeedsInterfaces(std::span<const Target> targets);

// The destinations of `targets` now: interfaces are read afresh, so that a card that came up or
// went away since the last call is taken into account.
std::vector<Destination> ResolveTargetsNow(std::span<const Target> targets);

}  // namespace quorlin::netsdk
