/*
 * Builds the one-line hint that quorlin-scan prints when a pass found nothing: the targets it
 * probed, where they came from and, for broadcast targets, the cards a broadcast goes out of.
 */
#include "NothingAnswered.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstdlib>

namespace quorlin::tools {

namespace {

// "eth0 192.0.2.1/24, ..." for every card that is up and can broadcast: those that the targets
// `all` and `broadcast` send out of. Empty when there is none.
std::string BroadcastCards() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string cards;
    for (const ifaddrs* card = list; card != nullptr; card = card->ifa_next) {
        // Loopback cards and cards without broadcast are skipped, since a broadcast does not go
        // out of them.
        if (card->ifa_addr == nullptr || card->ifa_addr->sa_family != AF_INET ||
            !(card->ifa_flags & IFF_UP) || (card->ifa_flags & IFF_LOOPBACK) ||
            !(card->ifa_flags & IFF_BROADCAST))
            continue;
        char address[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(card->ifa_addr);
        ::inet_ntop(AF_INET, &in->sin_addr, address, sizeof address);
        int prefix = 0;
        if (card->ifa_netmask != nullptr)
            prefix = std::popcount(
                reinterpret_cast<const sockaddr_in*>(card->ifa_netmask)->sin_addr.s_addr);
        if (!cards.empty())
            cards += ", ";
        cards += std::string(card->ifa_name) + ' ' + address + '/' + std::to_string(prefix);
    }
    ::freeifaddrs(list);
    return cards;
}

bool ReachesCards(const std::string& targets) {
    // This is a substring test, so any target text that contains all or broadcast counts.
    return targets.find("all") != std::string::npos ||
           targets.find("broadcast") != std::string::npos;
}

}  // namespace

std::string NothingAnsweredLine() {
    const char* set = std::getenv("ZQ_NETSDK_TARGETS");
    // An empty variable is treated as unset, and the build's default targets are used instead.
    const bool isSet = set != nullptr && *set != '\0';
    const std::string targets = isSet ? set : QUORLIN_DEFAULT_TARGETS;
    std::string line = "quorlin-scan: nothing answered; probed " + targets;
    line += isSet ? " (ZQ_NETSDK_TARGETS)" : " (the default; ZQ_NETSDK_TARGETS is not set)";
    if (ReachesCards(targets)) {
        const std::string cards = BroadcastCards();
        line += cards.empty() ? ", but no card is up to broadcast on" : " on cards " + cards;
    }
    line += ". Check ZQ_NETSDK_TARGETS, and that no firewall drops UDP 41894 or 3702.";
    return line;
}

}  // namespace quorlin::tools
