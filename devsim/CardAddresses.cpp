/*
 * Puts addresses on one network card and takes them off over a netlink route socket. It counts
 * users per address, so devices sharing an address share one kernel entry. Open must succeed
 * first: it finds the card's index, connects the socket and makes the card promote secondary
 * addresses. Use and Release handle IPv4 entries keyed by address and prefix length, UseLinkLocal
 * and ReleaseLinkLocal IPv6 link-local ones keyed by their text. All four hold one mutex, and only
 * a first use or a last release reaches the kernel.
 */
#include "CardAddresses.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <net/if.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>

#include <fstream>

#include "Ipv4.h"

namespace quorlin::devsim {
namespace {

nl_addr* Ipv4(uint32_t address, int prefixLength) {
    // Callers pass host order; the netlink address is built from the network-order bytes. Null
    // comes back when libnl cannot allocate.
    const uint32_t network = htonl(address);
    nl_addr* result = nl_addr_build(AF_INET, &network, sizeof network);
    if (result)
        nl_addr_set_prefixlen(result, prefixLength);
    return result;
}

}  // namespace

CardAddresses::~CardAddresses() {
    if (m_socket)
        nl_socket_free(m_socket);
}

std::optional<std::string> CardAddresses::Open(const std::string& name) {
    m_index = static_cast<int>(if_nametoindex(name.c_str()));
    if (m_index == 0)
        return "no network card named '" + name + "'";
    m_name = name;
    m_socket = nl_socket_alloc();
    if (!m_socket)
        return std::string("cannot allocate a netlink socket");
    if (const int error = nl_connect(m_socket, NETLINK_ROUTE); error < 0)
        return std::string("cannot open a netlink socket: ") + nl_geterror(error);
    // Without this, taking the first address of a subnet off the card takes every other device
    // of that subnet with it.
    std::ofstream promote("/proc/sys/net/ipv4/conf/" + name + "/promote_secondaries");
    if (!(promote << "1\n"))
        return "cannot keep secondary addresses on " + name;
    return std::nullopt;
}

CardAddresses::Entry CardAddresses::EntryOf(uint32_t address, uint32_t netmask) {
    // A netmask for which PrefixLength gives no length becomes a /32 entry, a single host.
    return {address, PrefixLength(netmask).value_or(32)};
}

int CardAddresses::Change(const Entry& entry, bool add) {
    rtnl_addr* item = rtnl_addr_alloc();
    if (!item)
        return -NLE_NOMEM;
    nl_addr* local = Ipv4(entry.first, entry.second);
    rtnl_addr_set_ifindex(item, m_index);
    rtnl_addr_set_family(item, AF_INET);
    rtnl_addr_set_local(item, local);
    rtnl_addr_set_prefixlen(item, entry.second);
    // The directed broadcast is set as `ip addr add ... brd +` would, so that the card takes a
    // probe sent to it.
    nl_addr* broadcast = nullptr;
    if (entry.second <= 30) {
        const uint32_t mask = entry.second == 0 ? 0 : ~0u << (32 - entry.second);
        broadcast = Ipv4(entry.first | ~mask, 32);
        rtnl_addr_set_broadcast(item, broadcast);
    }
    // Each nl_addr and the rtnl_addr are released after the call, whatever it returned; the result
    // is libnl's, negative on error.
    const int result = add ? rtnl_addr_add(m_socket, item, 0) : rtnl_addr_delete(m_socket, item, 0);
    if (broadcast)
        nl_addr_put(broadcast);
    nl_addr_put(local);
    rtnl_addr_put(item);
    return result;
}

std::optional<std::string> CardAddresses::Use(uint32_t address, uint32_t netmask) {
    const Entry entry = EntryOf(address, netmask);
    std::lock_guard lock(m_lock);
    int& users = m_users[entry];
    if (users == 0) {
        const int error = Change(entry, true);
        // An address already on the card counts as put on, and from then on it is counted like the
        // rest, coming off at the last Release. On any other error the zero count is erased, so
        // the next Use tries the kernel again.
        if (error < 0 && error != -NLE_EXIST) {
            m_users.erase(entry);
            return "cannot put " + Ipv4Text(address) + "/" + std::to_string(entry.second) + " on " +
                   m_name + ": " + nl_geterror(error);
        }
    }
    ++users;
    return std::nullopt;
}

void CardAddresses::Release(uint32_t address, uint32_t netmask) {
    const Entry entry = EntryOf(address, netmask);
    std::lock_guard lock(m_lock);
    const auto found = m_users.find(entry);
    // A Release for an address never used is ignored, and the delete's own error is not reported.
    if (found == m_users.end() || --found->second > 0)
        return;
    m_users.erase(found);
    Change(entry, false);
}

bool CardAddresses::HasIpv6() const {
    std::ifstream disabled("/proc/sys/net/ipv6/conf/" + m_name + "/disable_ipv6");
    // Starts at 1 so that a missing or unreadable file reports no IPv6; only a 0 read from the
    // file reports it.
    int value = 1;
    return disabled >> value && value == 0;
}

int CardAddresses::ChangeLinkLocal(const std::string& address, bool add) {
    in6_addr parsed{};
    // The test covers the top ten bits: 'fe80::1' passes, while 'fec0::1' fails because its second
    // byte masked by 0xc0 gives 0xc0.
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1 || parsed.s6_addr[0] != 0xfe ||
        (parsed.s6_addr[1] & 0xc0) != 0x80)
        return -NLE_INVAL;
    rtnl_addr* item = rtnl_addr_alloc();
    if (!item)
        return -NLE_NOMEM;
    nl_addr* local = nl_addr_build(AF_INET6, &parsed, sizeof parsed);
    nl_addr_set_prefixlen(local, 64);
    rtnl_addr_set_ifindex(item, m_index);
    rtnl_addr_set_family(item, AF_INET6);
    rtnl_addr_set_local(item, local);
    rtnl_addr_set_prefixlen(item, 64);
    // No route comes with it: the card's own link-local address brings fe80::/64 already.
    rtnl_addr_set_flags(item, IFA_F_NODAD | IFA_F_NOPREFIXROUTE);
    const int result = add ? rtnl_addr_add(m_socket, item, 0) : rtnl_addr_delete(m_socket, item, 0);
    nl_addr_put(local);
    rtnl_addr_put(item);
    return result;
}

std::optional<std::string> CardAddresses::UseLinkLocal(const std::string& address) {
    std::lock_guard lock(m_lock);
    // Counts are kept per text as given, so two spellings of one address make two counts.
    int& users = m_linkLocalUsers[address];
    if (users == 0) {
        const int error = ChangeLinkLocal(address, true);
        if (error < 0 && error != -NLE_EXIST) {
            m_linkLocalUsers.erase(address);
            return "cannot put " + address + "/64 on " + m_name + ": " + nl_geterror(error);
        }
    }
    ++users;
    return std::nullopt;
}

void CardAddresses::ReleaseLinkLocal(const std::string& address) {
    std::lock_guard lock(m_lock);
    const auto found = m_linkLocalUsers.find(address);
    if (found == m_linkLocalUsers.end() || --found->second > 0)
        return;
    m_linkLocalUsers.erase(found);
    ChangeLinkLocal(address, false);
}

}  // namespace quorlin::devsim
