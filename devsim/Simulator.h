// Simulator.h: a fleet played on one io_context: the discovery port shared by every device
// and each device's own control port, on loopback or on a card of a test namespace.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CardAddresses.h"
#include "Device.h"
#include "DeviceEntry.h"
#include "JsonLog.h"
#include "TcpListener.h"
#include "UdpResponder.h"

namespace quorlin::devsim {

struct SimulatorSettings {
    uint32_t udpAddress = 0x7F000001;  // 127.0.0.1
    uint16_t udpPort = protocol::kDiscoveryPort;
    bool allowAnyAddress = false;
    // When set, the devices live on this card: the discovery port listens on all its addresses
    // and its broadcasts, and each device's address is put on it.
    std::string card;
};

class Simulator {
public:
    Simulator(asio::io_context& io, const std::vector<DeviceEntry>& fleet,
              const SimulatorSettings& settings, JsonLog& log);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the discovery port and every control port; returns what went wrong, or an
    // empty text once everything listens.
    std::string Start();
    void Stop();

    uint16_t Port() const { return m_udp.Port(); }
    // The card the devices live on, shared with the fleet's ONVIF devices; null without one.
    CardAddresses* Card() { return m_settings.card.empty() ? nullptr : &m_card; }

private:
    ModifyOutcome OnModify(Device& device, uint32_t requestId, const DiscoveredDevice& request);
    std::optional<std::string> Move(Device& device, uint32_t newAddress, uint32_t newNetmask);

    asio::io_context& m_io;
    SimulatorSettings m_settings;
    JsonLog& m_log;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::shared_ptr<SessionBudget> m_budget = std::make_shared<SessionBudget>();
    std::map<const Device*, std::shared_ptr<TcpListener>> m_listeners;
    CardAddresses m_card;  // used only with a card
    UdpResponder m_udp;
};

}  // namespace quorlin::devsim
