// OnvifDirectory.h: the ONVIF devices the last discovery pass reported, by serial number and
// MAC, with the device service address each was read through and how far its read got, so that
// a modify of one of them takes the ONVIF route (or is refused before anything is sent) and a
// caller can tell a locked device from one read whole. Written by the discovery thread, read by
// any caller of modify.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "DeviceMapping.h"
#include "ZQ_NetSDK.h"

namespace quorlin::netsdk {

class OnvifDirectory {
public:
    struct Entry {
        onvif::XAddr xaddr;
        onvif::ReadState state = onvif::ReadState::Read;
    };
    using Entries = std::map<std::string, Entry>;

    // The key of `device`: its SN within the field's width and its Eth0.MAC.
    static std::string KeyOf(const DiscoveredDevice& device);

    // Puts what a pass reported in place of what the pass before it did.
    void Replace(Entries entries);
    // Where the device is served and how its read went, when the last pass reported it as an
    // ONVIF device.
    std::optional<Entry> Find(const DiscoveredDevice& device) const;

private:
    mutable std::mutex m_lock;
    Entries m_entries;
};

}  // namespace quorlin::netsdk
