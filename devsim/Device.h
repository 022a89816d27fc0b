// Device.h: the state and decisions of one simulated device, apart from any socket: what it
// reports, whom it lets in, the configuration block it serves and how it takes a modify.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceEntry.h"
#include "Wire.h"

namespace quorlin::devsim {

struct LoginOutcome {
    protocol::Status status;
    bool forced;  // refused by LoginFailures, whatever the credentials
};

struct ConfigOutcome {
    protocol::ConfigReply reply;
    std::string reason;  // why it failed; empty on success
};

struct ModifyOutcome {
    protocol::Status status;
    std::string reason;     // why it was refused; empty when applied
    bool repeated = false;  // a request id already answered: same answer, nothing applied
    bool moved = false;     // the listener moved to a new address
};

// One record a device answers a probe with, and the key a prober lists it by once heard.
struct ReplyRecord {
    DiscoveredDevice record;
    uint64_t key;
};

class Device {
public:
    explicit Device(const DeviceEntry& entry)
        : m_record(entry.record), m_behaviour(entry.behaviour) {}

    const DiscoveredDevice& Record() const { return m_record; }
    const Behaviour& Behave() const { return m_behaviour; }
    uint32_t Address() const;  // Eth0.IP, host order

    // The SN and Eth0.MAC that a modify request names this device by.
    bool IsNamedBy(const DiscoveredDevice& request) const;

    // What it answers a probe with: its record, or the records of its flood. Worked out again
    // only after a modify changed the record.
    const std::vector<ReplyRecord>& Answers() const;

    LoginOutcome Login(const protocol::Credentials& credentials);
    ConfigOutcome Config(const protocol::ConfigRequest& request);
    ZQ_ConfigBlock Block() const;

    // Moves the device to a new address or netmask; returns why it could not, or nullopt.
    using Mover =
        std::function<std::optional<std::string>(uint32_t newAddress, uint32_t newNetmask)>;

    // Checks and applies Eth0.IP, Eth0.Mask and Eth0.GW of `request`, which must carry the
    // device's own user and password. The new IP must lie in 127.0.0.0/8 unless
    // `allowAnyAddress`; `move` is called when the IP or the netmask changes.
    ModifyOutcome Modify(uint32_t requestId, const DiscoveredDevice& request, bool allowAnyAddress,
                         const Mover& move);

private:
    ModifyOutcome Decide(const DiscoveredDevice& request, bool allowAnyAddress, const Mover& move);

    DiscoveredDevice m_record;
    Behaviour m_behaviour;
    mutable std::vector<ReplyRecord> m_answers;  // empty until asked for, and after a change
    int m_logins = 0;
    int m_configReads = 0;
    int m_modifies = 0;
    // The answers to the last request ids, so that a repeated request is not applied twice.
    std::deque<std::pair<uint32_t, ModifyOutcome>> m_answered;
};

}  // namespace quorlin::devsim
