// CardAddresses.h: the addresses of the devices the simulator plays on a real card. A device's
// Eth0.IP goes on the card with its netmask, as the device would have it, so that logins reach
// it and its subnet is what the prober sees; a modify moves it as a real device would, the new
// address on before the old one comes off. Devices that share an address share its entry.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

struct nl_sock;

namespace quorlin::devsim {

class CardAddresses {
public:
    CardAddresses() = default;
    ~CardAddresses();
    CardAddresses(const CardAddresses&) = delete;
    CardAddresses& operator=(const CardAddresses&) = delete;

    // Takes charge of the addresses of card `name`; what went wrong, or nullopt.
    std::optional<std::string> Open(const std::string& name);

    // One more device at address/netmask (a netmask that is not contiguous counts as /32).
    std::optional<std::string> Use(uint32_t address, uint32_t netmask);
    // One device fewer there; the address comes off the card when none is left.
    void Release(uint32_t address, uint32_t netmask);

    // Whether the card carries IPv6 (its namespace has not turned it off).
    bool HasIpv6() const;
    const std::string& Name() const { return m_name; }
    int Index() const { return m_index; }
    // One more device at a link-local address (fe80::/64, anything else is refused), put on
    // without duplicate address detection so that it can be bound at once; one fewer.
    std::optional<std::string> UseLinkLocal(const std::string& address);
    void ReleaseLinkLocal(const std::string& address);

private:
    using Entry = std::pair<uint32_t, int>;  // address, prefix length
    static Entry EntryOf(uint32_t address, uint32_t netmask);
    int Change(const Entry& entry, bool add);
    int ChangeLinkLocal(const std::string& address, bool add);

    // Our protocol's devices move on the simulator's thread, ONVIF devices on their own.
    std::mutex m_lock;
    nl_sock* m_socket = nullptr;
    std::string m_name;
    int m_index = 0;
    std::map<Entry, int> m_users;
    std::map<std::string, int> m_linkLocalUsers;
};

}  // namespace quorlin::devsim
