/*
 * Holds the ONVIF devices of the last pass, keyed by SN and MAC. Replace swaps in the whole map
 * under the lock, and Find returns a copy of one entry.
 */
#include "OnvifDirectory.h"

#include <cstring>

namespace quorlin::netsdk {

std::string OnvifDirectory::KeyOf(const DiscoveredDevice& device) {
    // strnlen reads SN only within the field, even without a terminator. The '\0' separator keeps
    // the SN text apart from the raw MAC bytes.
    std::string key(device.SN, strnlen(device.SN, sizeof device.SN));
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(device.Eth0.MAC), sizeof device.Eth0.MAC);
    return key;
}

void OnvifDirectory::Replace(Entries entries) {
    std::lock_guard lock(m_lock);
    m_entries = std::move(entries);
}

// The entry is returned by copy, so it stays valid after a later Replace.
std::optional<OnvifDirectory::Entry> OnvifDirectory::Find(const DiscoveredDevice& device) const {
    std::lock_guard lock(m_lock);
    const auto found = m_entries.find(KeyOf(device));
    if (found == m_entries.end())
        return std::nullopt;
    return found->second;
}

}  // namespace quorlin::netsdk
