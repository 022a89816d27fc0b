// UdpResponder.h: the discovery port. One UDP socket plays every device of the fleet: it answers
// probes with each device's record and hands modify requests to the device named. A probe or a
// request that came by broadcast is answered by broadcast, since its sender may be on a subnet
// this device has no route to; one sent to the device itself is answered to its sender.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <tuple>
#include <vector>

#include "Datagram.h"
#include "Device.h"
#include "JsonLog.h"
#include "ProbeRounds.h"

namespace quorlin::devsim {

class UdpResponder {
public:
    using ModifyHandler =
        std::function<ModifyOutcome(Device&, uint32_t requestId, const DiscoveredDevice&)>;

    UdpResponder(asio::io_context& io, std::vector<std::unique_ptr<Device>>& devices, JsonLog& log,
                 ModifyHandler modify);

    // Binds address:port (0 picks a free port) and starts answering; with a card name, binds to
    // every address of that card instead (address is then ignored). Returns what went wrong, or
    // an empty text.
    std::string Bind(uint32_t address, uint16_t port, const std::string& card = {});
    uint16_t Port() const { return m_port; }
    void Close();

private:
    using Clock = std::chrono::steady_clock;
    // Where an answer goes: its sender, or everyone on the card it came in on.
    struct Destination {
        uint32_t address;
        uint16_t port;
        unsigned interfaceIndex;
        auto operator<=>(const Destination&) const = default;
    };
    struct Outgoing {
        Clock::time_point due;
        uint64_t order;  // keeps replies due at the same time in the order they were made
        Destination to;
        uint64_t key;  // the answer's key; 0 for a modify reply
        protocol::Bytes bytes;
        bool operator>(const Outgoing& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    using QueuedKey = std::tuple<uint64_t, Destination>;
    struct Queued {
        int count = 0;
        Clock::time_point latestDue{};
    };

    void WaitForDatagrams();
    void ReadWaiting();
    void OnDatagram(protocol::ByteSpan message, const ReceivedDatagram& arrival);
    void OnProbe(uint32_t probeId, const protocol::ProbePart& part, const Destination& answerTo,
                 bool broadcast);
    void OnModify(uint32_t requestId, const DiscoveredDevice& request, const Destination& answerTo);
    std::size_t Answer(const Device& device, uint32_t probeId,
                       const std::unordered_set<uint64_t>& known, const Destination& to,
                       Clock::time_point due);
    void Enqueue(Clock::time_point due, const Destination& to, uint64_t key, protocol::Bytes bytes);
    bool AlreadyWaiting(uint64_t key, const Destination& to, Clock::time_point now) const;
    void Pump();
    std::string From() const;

    asio::ip::udp::socket m_socket;
    asio::steady_timer m_timer;
    std::vector<std::unique_ptr<Device>>& m_devices;
    JsonLog& m_log;
    ModifyHandler m_modify;
    uint16_t m_port = 0;

    std::vector<uint8_t> m_buffer;
    ReceivedDatagram m_arrival;  // the datagram being handled

    ProbeRounds m_rounds;
    std::priority_queue<Outgoing, std::vector<Outgoing>, std::greater<>> m_queue;
    std::map<QueuedKey, Queued> m_queued;  // answers in m_queue, by key and destination
    uint64_t m_order = 0;
    bool m_timerSet = false;
    Clock::time_point m_timerDue{};
};

}  // namespace quorlin::devsim
