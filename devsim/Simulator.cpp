#include "Simulator.h"

#include "DeviceRecord.h"
#include "Ipv4.h"

namespace quorlin::devsim {

Simulator::Simulator(asio::io_context& io, const std::vector<DeviceEntry>& fleet,
                     const SimulatorSettings& settings, JsonLog& log)
    : m_io(io),
      m_settings(settings),
      m_log(log),
      m_udp(io, m_devices, log,
            [this](Device& device, uint32_t id, const DiscoveredDevice& request) {
                return OnModify(device, id, request);
            }) {
    m_devices.reserve(fleet.size());
    for (const auto& entry : fleet)
        m_devices.push_back(std::make_unique<Device>(entry));
}

Simulator::~Simulator() {
    Stop();
}

namespace {

uint32_t NetmaskOf(const Device& device) {
    return ParseIpv4(FieldText(device.Record().Eth0.Mask), Ipv4Digits::UpToThree)
        .value_or(0xFFFFFFFFu);
}

}  // namespace

std::string Simulator::Start() {
    if (!m_settings.card.empty()) {
        if (auto problem = m_card.Open(m_settings.card))
            return *problem;
        for (const auto& device : m_devices) {
            if (auto problem = m_card.Use(device->Address(), NetmaskOf(*device)))
                return *problem;
        }
    }
    for (const auto& device : m_devices) {
        auto listener = std::make_shared<TcpListener>(m_io, *device, m_log, m_budget);
        if (auto problem = listener->Listen(device->Address(), device->Record().Port.Private);
            !problem.empty()) {
            return problem;
        }
        m_listeners[device.get()] = std::move(listener);
    }
    return m_udp.Bind(m_settings.udpAddress, m_settings.udpPort, m_settings.card);
}

void Simulator::Stop() {
    m_udp.Close();
    for (auto& [device, listener] : m_listeners)
        listener->Close();
    m_listeners.clear();
}

ModifyOutcome Simulator::OnModify(Device& device, uint32_t requestId,
                                  const DiscoveredDevice& request) {
    return device.Modify(
        requestId, request, m_settings.allowAnyAddress,
        [&](uint32_t address, uint32_t netmask) { return Move(device, address, netmask); });
}

std::optional<std::string> Simulator::Move(Device& device, uint32_t newAddress,
                                           uint32_t newNetmask) {
    const bool onCard = !m_settings.card.empty();
    const uint32_t oldAddress = device.Address();
    const uint32_t oldNetmask = NetmaskOf(device);
    const uint16_t port = device.Record().Port.Private;
    if (newAddress != oldAddress) {
        for (const auto& other : m_devices) {
            if (other.get() != &device && other->Address() == newAddress &&
                other->Record().Port.Private == port) {
                return std::string("address and port in use by another device");
            }
        }
    }
    // Like a real device: the new address is on before the old one comes off, and a refused
    // move changes nothing.
    if (onCard) {
        if (auto problem = m_card.Use(newAddress, newNetmask))
            return problem;
    }
    if (newAddress != oldAddress) {
        auto listener = std::make_shared<TcpListener>(m_io, device, m_log, m_budget);
        if (auto problem = listener->Listen(newAddress, port); !problem.empty()) {
            if (onCard)
                m_card.Release(newAddress, newNetmask);
            return problem;
        }
        auto& current = m_listeners[&device];
        if (current)
            current->Close();
        current = std::move(listener);
    }
    if (onCard)
        m_card.Release(oldAddress, oldNetmask);
    return std::nullopt;
}

}  // namespace quorlin::devsim
