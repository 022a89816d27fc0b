/*
 * Answers a fleet's discovery traffic from one UDP socket. Bind opens and configures the socket,
 * then starts a wait-for-readable loop. Each wakeup drains every waiting datagram and decodes it
 * as a probe or a modify request. Probe answers and modify replies go into one queue ordered by
 * due time, and Pump sends that queue in bursts, re-arming a single timer for the next due entry.
 * m_queued mirrors the keyed entries of that queue, so a repeated probe round does not queue a
 * second copy of an answer that is already due.
 */
#include "UdpResponder.h"

#include <net/if.h>
#include <sys/socket.h>

#include "DeviceAddressRules.h"
#include "DeviceRecord.h"
#include "Ipv4.h"
#include "Malform.h"

namespace quorlin::devsim {
namespace {

// Replies leave in bursts, so that a large fleet does not overrun the prober's socket
// buffer in one go: a real network spreads answers out the same way.
constexpr std::size_t kBurst = 16;
// With 16 replies per burst, 40 replies due at once leave as 16 now, 16 after 1 ms and 8 after
// another 1 ms.
constexpr auto kBurstGap = std::chrono::milliseconds(1);
// Enqueue drops any reply once this many are waiting, which keeps the queue bounded under a probe
// flood.
constexpr std::size_t kMaxQueued = 200000;
// Answers to a broadcast request go to this address, sent out of the card the request arrived on.
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

}  // namespace

// The 64 KiB receive buffer is larger than any UDP payload, so a datagram fits in it whole.
UdpResponder::UdpResponder(asio::io_context& io, std::vector<std::unique_ptr<Device>>& devices,
                           JsonLog& log, ModifyHandler modify)
    : m_socket(io),
      m_timer(io),
      m_devices(devices),
      m_log(log),
      m_modify(std::move(modify)),
      m_buffer(65536) {}

std::string UdpResponder::Bind(uint32_t address, uint16_t port, const std::string& card) {
    const asio::ip::udp::endpoint endpoint(asio::ip::address_v4(card.empty() ? address : 0), port);
    const std::string where = card.empty()
                                  ? endpoint.address().to_string() + ":" + std::to_string(port)
                                  : card + " port " + std::to_string(port);
    // Each step runs only if every step before it succeeded, so error holds the first failure.
    asio::error_code error;
    m_socket.open(endpoint.protocol(), error);
    if (!error)
        m_socket.set_option(asio::socket_base::broadcast(true), error);
    if (!error && !card.empty() &&
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, card.c_str(),
                     static_cast<socklen_t>(card.size())) != 0) {
        // setsockopt reports its failure through errno, which is turned into an error_code so that
        // it takes the same path as the asio failures.
        error = asio::error_code(errno, asio::system_category());
    }
    // Set before bind; ReceiveDatagram's destination and interfaceIndex are what OnDatagram uses
    // to tell a broadcast from a unicast request and to pick the card for a broadcast answer.
    if (!error && !EnablePacketInfo(m_socket.native_handle()))
        error = asio::error_code(errno, asio::system_category());
    if (!error)
        m_socket.bind(endpoint, error);
    // Non-blocking, so the drain loop in ReadWaiting ends when no datagram is left instead of
    // blocking the io thread.
    if (!error)
        m_socket.non_blocking(true, error);
    if (error) {
        asio::error_code ignored;
        // The half-configured socket is closed, so a later Bind starts again from an unopened
        // socket.
        m_socket.close(ignored);
        return "cannot bind the discovery port on " + where + ": " + error.message();
    }
    // A generous send buffer: a flood is queued here, not dropped at the first burst.
    m_socket.set_option(asio::socket_base::send_buffer_size(1 << 20), error);
    // With port 0 the system picks a free port; reading it back gives Port() the real number.
    m_port = m_socket.local_endpoint(error).port();
    WaitForDatagrams();
    return {};
}

// Both the wait loop and the Pump timer end here, because their handlers return on
// operation_aborted or on a closed socket. Replies still queued are never sent.
void UdpResponder::Close() {
    asio::error_code ignored;
    m_timer.cancel();
    m_socket.close(ignored);
}

std::string UdpResponder::From() const {
    return Ipv4Text(m_arrival.fromAddress) + ":" + std::to_string(m_arrival.fromPort);
}

// Waits only for readability and leaves the reading to ReadWaiting. An error other than abort
// still re-arms the wait, so one failed wait does not stop discovery.
void UdpResponder::WaitForDatagrams() {
    m_socket.async_wait(asio::ip::udp::socket::wait_read, [this](const asio::error_code& error) {
        if (error == asio::error::operation_aborted || !m_socket.is_open())
            return;
        if (!error)
            ReadWaiting();
        WaitForDatagrams();
    });
}

void UdpResponder::ReadWaiting() {
    // Reads until ReceiveDatagram finds nothing left. m_arrival is set before each handler runs,
    // so From() names this datagram's sender.
    while (const auto arrival = ReceiveDatagram(m_socket.native_handle(), m_buffer)) {
        m_arrival = *arrival;
        // A datagram reported as larger than the buffer is handled as its first 65536 bytes only.
        const std::size_t size = std::min(arrival->size, m_buffer.size());
        OnDatagram(protocol::ByteSpan(m_buffer.data(), size), *arrival);
    }
}

void UdpResponder::OnDatagram(protocol::ByteSpan message, const ReceivedDatagram& arrival) {
    // Whoever reached us by broadcast may be on a subnet we have no route to: everyone on the
    // card hears a broadcast answer, the sender among them.
    const bool broadcast = IsBroadcastAddress(arrival.destination);
    const Destination answerTo =
        broadcast ? Destination{kLimitedBroadcast, arrival.fromPort, arrival.interfaceIndex}
                  : Destination{arrival.fromAddress, arrival.fromPort, 0};
    // Probe decoding is tried first, then modify decoding. A message that neither decoder accepts
    // is only logged as invalid.
    uint32_t sequence = 0;
    if (const auto part = protocol::DecodeProbe(message, sequence))
        return OnProbe(sequence, *part, answerTo, broadcast);
    if (const auto request = protocol::DecodeModifyRequest(message, sequence))
        return OnModify(sequence, *request, answerTo);
    JsonObject line;
    line.Add("from", From()).Add("size", static_cast<int64_t>(message.size()));
    m_log.Write("invalid", line);
}

void UdpResponder::OnProbe(uint32_t probeId, const protocol::ProbePart& part,
                           const Destination& answerTo, bool broadcast) {
    // Only an Answer verdict produces replies. Any other verdict is still logged, with replies 0
    // and the repeat flag set on a Repeat.
    const ProbeRounds::Outcome outcome = m_rounds.Take(answerTo.port, probeId, part);
    std::size_t replies = 0;
    if (outcome.verdict == ProbeRounds::Verdict::Answer) {
        const auto now = Clock::now();
        // All of a device's answers share one due time: now plus that device's reply delay. A
        // device with replyDelayMs 50 queues its answers for 50 ms later. Pump then sends whatever
        // is already due.
        for (const auto& device : m_devices) {
            replies += Answer(*device, probeId, outcome.known, answerTo,
                              now + std::chrono::milliseconds(device->Behave().replyDelayMs));
        }
        Pump();
    }
    JsonObject line;
    line.Add("from", From())
        .Add("round", int64_t{probeId})
        .Add("part", int64_t{part.part})
        .Add("parts", int64_t{part.parts})
        .Add("known", static_cast<int64_t>(part.known.size()))
        .Add("broadcast", broadcast)
        .Add("repeat", outcome.verdict == ProbeRounds::Verdict::Repeat)
        .Add("replies", static_cast<int64_t>(replies));
    m_log.Write("probe", line);
}

std::size_t UdpResponder::Answer(const Device& device, uint32_t probeId,
                                 const std::unordered_set<uint64_t>& known, const Destination& to,
                                 Clock::time_point due) {
    const Behaviour& behaviour = device.Behave();
    // Probe replies are corrupted only when a malformation is set and it is aimed at probe
    // replies. Modify replies are handled in OnModify.
    const bool spoil =
        behaviour.malformed != Malformation::None && behaviour.malformedReply == ReplyKind::Probe;
    const auto now = Clock::now();
    std::size_t queued = 0;
    for (const ReplyRecord& answer : device.Answers()) {
        // An answer is skipped when the prober already listed its key as known, or when an earlier
        // copy is due and waiting for the same destination.
        if (known.count(answer.key) || AlreadyWaiting(answer.key, to, now))
            continue;
        protocol::Bytes bytes = protocol::EncodeProbeReply(probeId, answer.record);
        if (spoil)
            bytes = Malform(std::move(bytes), behaviour.malformed);
        // Each answer is queued behaviour.duplicates times with the same due time. For example, 2
        // answers with duplicates 3 give 6 entries and a return of 6; duplicates 0 queues nothing.
        for (int i = 0; i < behaviour.duplicates; ++i, ++queued)
            Enqueue(due, to, answer.key, bytes);
    }
    return queued;
}

// An answer already due and waiting its turn in the queue goes out soon enough: a second copy
// would only lengthen the queue of a large fleet or a flood. One still held back by its reply
// delay is another matter: the device answers each round, as a real one would.
bool UdpResponder::AlreadyWaiting(uint64_t key, const Destination& to,
                                  Clock::time_point now) const {
    const auto found = m_queued.find({key, to});
    return found != m_queued.end() && found->second.latestDue <= now;
}

void UdpResponder::Enqueue(Clock::time_point due, const Destination& to, uint64_t key,
                           protocol::Bytes bytes) {
    if (m_queue.size() >= kMaxQueued)
        return;
    // Key 0 marks a modify reply. Such replies are not tracked in m_queued, so AlreadyWaiting
    // never skips them.
    if (key != 0) {
        Queued& queued = m_queued[{key, to}];
        ++queued.count;
        // latestDue keeps the latest due time among all copies of this answer, so AlreadyWaiting
        // is true only once every copy is due.
        queued.latestDue = std::max(queued.latestDue, due);
    }
    // m_order breaks ties between equal due times, so the min-heap sends those entries in the
    // order they were queued.
    m_queue.push(Outgoing{due, m_order++, to, key, std::move(bytes)});
}

void UdpResponder::Pump() {
    const auto now = Clock::now();
    std::size_t sent = 0;
    // Sends at most kBurst entries, and only those whose due time has come.
    while (!m_queue.empty() && m_queue.top().due <= now && sent < kBurst) {
        const Outgoing& next = m_queue.top();
        SendDatagram(m_socket.native_handle(), next.bytes, next.to.address, next.to.port,
                     next.to.interfaceIndex);
        if (next.key != 0) {
            // The count drops with each copy sent, and the map entry is erased at zero, so
            // m_queued stays in step with the queue.
            const auto queued = m_queued.find({next.key, next.to});
            if (queued != m_queued.end() && --queued->second.count == 0)
                m_queued.erase(queued);
        }
        // Popped only after the send, because next refers to the top of the heap.
        m_queue.pop();
        ++sent;
    }
    if (m_queue.empty())
        return;
    auto due = m_queue.top().due;
    // After a full burst, the next wakeup is at least 1 ms away even if more entries are already
    // due. Otherwise it is the due time of the earliest entry.
    if (sent == kBurst && due < now + kBurstGap)
        due = now + kBurstGap;
    // A timer already set for the same time or earlier will call Pump soon enough, so the timer is
    // re-armed only for an earlier time. For example, a timer set 50 ms ahead is moved when a
    // reply is due now.
    if (m_timerSet && m_timerDue <= due)
        return;
    m_timerSet = true;
    m_timerDue = due;
    m_timer.expires_at(due);
    m_timer.async_wait([this](const asio::error_code& error) {
        if (error == asio::error::operation_aborted)
            return;
        // Cleared before Pump runs, so Pump can arm the timer again for whatever is left.
        m_timerSet = false;
        Pump();
    });
}

void UdpResponder::OnModify(uint32_t requestId, const DiscoveredDevice& request,
                            const Destination& answerTo) {
    JsonObject line;
    line.Add("from", From()).Add("request", int64_t{requestId}).Add("record", RecordJson(request));
    // Only the first device named by the request handles it and gets a reply; the devices after it
    // are not consulted.
    for (const auto& device : m_devices) {
        if (!device->IsNamedBy(request))
            continue;
        // m_modify decides the outcome; this loop only logs that outcome and sends the reply.
        const ModifyOutcome outcome = m_modify(*device, requestId, request);
        line.Add("device", FieldText(device->Record().SN))
            .Add("answer", outcome.status == protocol::Status::Ok ? "Ok" : "Refused")
            .Add("reason", outcome.reason)
            .Add("repeated", outcome.repeated)
            .Add("moved", outcome.moved)
            .Add("ip", FieldText(device->Record().Eth0.IP))
            .Add("broadcast", answerTo.address == kLimitedBroadcast);
        m_log.Write("modify", line);
        const Behaviour& behaviour = device->Behave();
        protocol::Bytes reply = protocol::EncodeModifyReply(requestId, outcome.status);
        if (behaviour.malformed != Malformation::None &&
            behaviour.malformedReply == ReplyKind::Modify) {
            reply = Malform(std::move(reply), behaviour.malformed);
        }
        // Due now with key 0, so the reply is never deduplicated. It leaves in this Pump unless
        // entries that were due earlier fill the burst first.
        Enqueue(Clock::now(), answerTo, 0, std::move(reply));
        Pump();
        return;
    }
    // When no device is named, the request is logged with answer none and nothing is sent.
    line.Add("answer", "none");
    m_log.Write("modify", line);
}

}  // namespace quorlin::devsim
