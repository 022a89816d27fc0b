#include "OnvifRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/ip/multicast.hpp>

#include <algorithm>
#include <cerrno>

#include "Ipv4.h"
#include "LinkLocalRoute.h"
#include "LinkLocalXAddr.h"
#include "ProbeRefusals.h"
#include "UdpRoute.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk {

using asio::ip::udp;

// Room for the matches of a large fleet arriving within the answer delay, several per device.
constexpr int kOnvifReceiveBufferBytes = 4 << 20;

namespace {

struct Waiting {
    std::size_t size = 0;
    uint32_t source = 0;  // host byte order
};

// One datagram waiting on the non-blocking socket `fd`, with its whole size even when the
// buffer was too small, and the address it came from; nullopt once none is waiting. A pending
// refusal makes a read fail once without taking a datagram, so that failure is passed over.
std::optional<Waiting> ReceiveWaiting(int fd, std::span<uint8_t> buffer) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size >= 0)
            return Waiting{static_cast<std::size_t>(size), ntohl(from.sin_addr.s_addr)};
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
    }
    return std::nullopt;
}

bool IsLoopback(uint32_t address) {
    return address >> 24 == 127;
}

// Whether the device service at `host` is on the host a match came from. Every 127.x.y.z is
// this machine.
bool OnHostThatAnswered(const std::string& host, uint32_t source) {
    const auto address = ParseIpv4(host, Ipv4Digits::UpToThree);
    return address && (*address == source || (IsLoopback(*address) && IsLoopback(source)));
}

}  // namespace

OnvifRoute::OnvifRoute(asio::io_context& io, std::vector<Destination> destinations,
                       OnvifCards cards, const Settings& settings,
                       std::shared_ptr<onvif::LoginMemory> logins, Events events)
    : m_destinations(std::move(destinations)),
      m_cards(std::move(cards)),
      m_port(settings.onvif.port),
      m_refused(m_destinations.size(), false),
      m_logins(std::move(logins)),
      m_quiet(std::max(settings.quiet, kOnvifAnswerWindow)),
      m_timeout(settings.timeout),
      m_readsEnd(settings.passLimit - std::min(kOnvifReadMargin, settings.passLimit / 10)),
      m_events(std::move(events)),
      m_socket(io),
      m_linkLocalSocket(io),
      m_probeTimer(io),
      m_windowTimer(io),
      m_collectTimer(io),
      m_readsEndTimer(io) {}

std::error_code OnvifRoute::Begin() {
    std::error_code error;
    if (m_destinations.empty() && m_cards.linkLocal.empty()) {
        m_windowOver = true;
        return error;
    }
    // Without IPv6 the probes go over IPv4 alone, as they do on a card without it.
    if (!m_cards.linkLocal.empty() &&
        OpenLinkLocalSocket(m_linkLocalSocket, kOnvifReceiveBufferBytes)) {
        std::error_code ignored;
        m_linkLocalSocket.close(ignored);
        m_cards.linkLocal.clear();
    }
    error = OpenRouteSocket(m_socket, kOnvifReceiveBufferBytes);
    // A probe to the group stays on the link of the card it leaves by.
    if (!error)
        m_socket.set_option(asio::ip::multicast::hops(1), error);
    if (!error && !EnableProbeRefusals(m_socket.native_handle()))
        error = std::error_code(errno, std::system_category());
    if (error) {
        std::error_code ignored;
        m_linkLocalSocket.close(ignored);
        m_windowOver = true;
        return error;
    }
    SendProbeSet();
    WaitForDatagrams();
    if (m_linkLocalSocket.is_open())
        WaitForLinkLocal();
    WhenExpired(m_readsEndTimer, m_readsEnd, [self = shared_from_this()] { self->EndReads(); });
    return error;
}

bool OnvifRoute::IsQuiet() const {
    // A match waiting to be read when the window ends still counts, unless the reads are over:
    // a box that never stops sending must not hold the pass until its limit.
    return m_windowOver && (!m_reads || m_reads->pool.Outstanding() == 0) &&
           (m_readsOver || !DatagramsWaiting());
}

bool OnvifRoute::DatagramsWaiting() const {
    const auto waiting = [](const asio::ip::udp::socket& socket) {
        std::error_code error;
        return socket.is_open() && socket.available(error) > 0 && !error;
    };
    return waiting(m_socket) || waiting(m_linkLocalSocket);
}

std::unique_ptr<OnvifReads> OnvifRoute::Close() {
    m_closed = true;
    std::error_code ignored;
    m_socket.close(ignored);
    m_linkLocalSocket.close(ignored);
    m_probeTimer.cancel();
    m_windowTimer.cancel();
    m_collectTimer.cancel();
    m_readsEndTimer.cancel();
    if (m_reads)
        m_reads->cancel = true;
    return std::move(m_reads);
}

void OnvifRoute::SendProbeSet() {
    if (m_closed || m_windowOver)
        return;
    for (const onvif::ProbeKind kind : onvif::kProbeKinds) {
        m_messageIds.push_back(onvif::NewMessageId());
        const std::string probe = onvif::BuildProbe(m_messageIds.back(), kind);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(probe.data()),
                                             probe.size());
        std::vector<Destination> open;
        for (std::size_t i = 0; i < m_destinations.size(); ++i) {
            if (!m_refused[i])
                open.push_back(m_destinations[i]);
        }
        SendToAll(m_socket, bytes, open);
        if (m_linkLocalSocket.is_open())
            SendToGroupOnCards(m_linkLocalSocket, bytes, m_cards.linkLocal, m_port);
    }
    ++m_setsSent;
    auto self = shared_from_this();
    if (m_setsSent < kOnvifProbeSets)
        WhenExpired(m_probeTimer, kOnvifProbeInterval, [self] { self->SendProbeSet(); });
    // Set again by each probe, so that it runs out only after the last one.
    WhenExpired(m_windowTimer, m_quiet, [self] {
        if (self->m_setsSent < kOnvifProbeSets)
            return;
        self->EndWindow();
    });
}

void OnvifRoute::WaitForDatagrams() {
    m_socket.async_wait(udp::socket::wait_read, [self = shared_from_this()](std::error_code error) {
        if (error || self->m_closed)
            return;
        self->ReadWaiting();
    });
}

void OnvifRoute::ReadWaiting() {
    OnRefusals();
    // A flood must not hold the thread: the pass's timers run between batches.
    for (int taken = 0; !m_closed && taken < kOnvifDatagramsPerBatch; ++taken) {
        const auto waiting = ReceiveWaiting(m_socket.native_handle(), m_buffer);
        if (!waiting)
            break;
        // A datagram larger than the buffer arrives cut short; it is dropped unread. So is one
        // from an address that has claimed all it may, before it costs a parse: every match of a
        // host other than this machine counts against the address it came from.
        if (waiting->size <= onvif::kMaxDiscoveryDatagram &&
            (IsLoopback(waiting->source) || !HasClaimedAll(Ipv4Text(waiting->source))))
            OnDatagram(std::span<const uint8_t>(m_buffer.data(), waiting->size), waiting->source);
        OnRefusals();
    }
    if (m_closed)
        return;
    WaitForDatagrams();
    // The window may have ended while these were waiting.
    if (!DatagramsWaiting())
        WhenQuiet();
}

void OnvifRoute::WaitForLinkLocal() {
    m_linkLocalSocket.async_wait(udp::socket::wait_read,
                                 [self = shared_from_this()](std::error_code error) {
                                     if (error || self->m_closed)
                                         return;
                                     self->ReadLinkLocal();
                                 });
}

void OnvifRoute::ReadLinkLocal() {
    for (int taken = 0; !m_closed && taken < kOnvifDatagramsPerBatch; ++taken) {
        const auto arrival =
            ReceiveLinkLocal(m_linkLocalSocket.native_handle(), m_buffer, m_cards.linkLocal);
        if (!arrival)
            break;
        if (!arrival->source.empty() && arrival->size <= onvif::kMaxDiscoveryDatagram &&
            !HasClaimedAll(arrival->source + "%" + arrival->card))
            OnLinkLocalDatagram(std::span<const uint8_t>(m_buffer.data(), arrival->size),
                                arrival->source, arrival->card);
    }
    if (m_closed)
        return;
    WaitForLinkLocal();
    if (!DatagramsWaiting())
        WhenQuiet();
}

bool OnvifRoute::HasClaimedAll(const std::string& address) const {
    const auto claimed = m_endpointsPerAddress.find(address);
    return claimed != m_endpointsPerAddress.end() &&
           claimed->second.size() >= kOnvifEndpointsPerAddress;
}

// Counts `endpoint` against the address it was heard from; false once that address has claimed
// all it may.
bool OnvifRoute::Admit(const std::string& address, const std::string& endpoint) {
    std::set<std::string>& claimed = m_endpointsPerAddress[address];
    if (claimed.count(endpoint) > 0)
        return true;
    if (claimed.size() >= kOnvifEndpointsPerAddress)
        return false;
    claimed.insert(endpoint);
    return true;
}

void OnvifRoute::OnRefusals() {
    const auto refusals = TakeProbeRefusals(m_socket.native_handle());
    if (refusals.empty())
        return;
    for (const ProbeRefusal& refusal : refusals) {
        for (std::size_t i = 0; i < m_destinations.size(); ++i) {
            if (m_destinations[i].address == refusal.address &&
                m_destinations[i].port == refusal.port)
                m_refused[i] = true;
        }
    }
    // Every target turned the probes away: no device there will answer, however long the
    // route waits.
    if (m_windowOver || m_linkLocalSocket.is_open() ||
        std::find(m_refused.begin(), m_refused.end(), false) != m_refused.end())
        return;
    m_probeTimer.cancel();
    m_windowTimer.cancel();
    EndWindow();
}

void OnvifRoute::EndWindow() {
    m_windowOver = true;
    TakeHeld();
    WhenQuiet();
}

// A device heard over link-local is read there unless it answered over IPv4 from a subnet of
// the tool's cards; one heard over IPv4 from no such subnet is read over IPv4 only when it did
// not answer over link-local.
void OnvifRoute::TakeHeld() {
    auto overLinkLocal = std::exchange(m_heardOverLinkLocal, {});
    auto offSubnet = std::exchange(m_heardOffSubnet, {});
    for (const auto* held : {&overLinkLocal, &offSubnet}) {
        for (const auto& [endpoint, match] : *held) {
            if (m_closed)
                return;
            if (m_endpoints.count(endpoint) == 0)
                Take(match);
        }
    }
}

void OnvifRoute::OnDatagram(std::span<const uint8_t> datagram, uint32_t source) {
    const auto matches = onvif::ParseProbeMatches(datagram, m_messageIds);
    if (!matches)
        return;
    for (const onvif::ProbeMatch& match : *matches) {
        const auto xaddr = onvif::PickXAddr(match.xaddrs);
        // Without an address to read it at, a device can be neither listed nor changed.
        if (!xaddr || m_closed)
            continue;
        OnMatch(match, *xaddr, source);
    }
}

void OnvifRoute::OnLinkLocalDatagram(std::span<const uint8_t> datagram, const std::string& source,
                                     const std::string& card) {
    const auto matches = onvif::ParseProbeMatches(datagram, m_messageIds);
    if (!matches)
        return;
    const std::string address = source + "%" + card;
    for (const onvif::ProbeMatch& match : *matches) {
        if (m_closed)
            return;
        if (m_endpoints.count(match.endpoint) > 0 || !Admit(address, match.endpoint))
            continue;
        // Only a service at the link-local address that answered, on the card it came in on, is
        // sent a request.
        const auto xaddr = onvif::PickLinkLocalXAddr(match.xaddrs, source, card);
        HeldMatch held{match, xaddr.value_or(onvif::XAddr{"", address, 0}), xaddr.has_value()};
        if (const auto ipv4 = onvif::PickXAddr(match.xaddrs); ipv4 && !xaddr)
            held.xaddr.port = ipv4->port;
        if (!m_windowOver && !m_readsOver) {
            m_heardOverLinkLocal.try_emplace(match.endpoint, std::move(held));
            continue;
        }
        Take(held);
    }
}

void OnvifRoute::OnMatch(const onvif::ProbeMatch& match, const onvif::XAddr& xaddr,
                         uint32_t source) {
    // A service on another host than the one that answered is never sent a request: a box
    // could name any host, and each request carries a password digest.
    const bool trusted = OnHostThatAnswered(xaddr.host, source);
    const std::string address = trusted ? xaddr.host : Ipv4Text(source);
    if (m_endpoints.count(match.endpoint) > 0)
        return;
    if (!Admit(address, match.endpoint))
        return;
    HeldMatch held{match, xaddr, trusted};
    if (!trusted)
        held.xaddr.host = address;
    // The tool may have no route to a device on none of its subnets; its link-local address,
    // when it answers there, is a way that needs none.
    if (trusted && m_linkLocalSocket.is_open() && !IsLoopback(source) &&
        !OnCardSubnet(source, m_cards.subnets) && !m_windowOver && !m_readsOver) {
        m_heardOffSubnet.try_emplace(match.endpoint, std::move(held));
        return;
    }
    if (!trusted) {
        m_endpoints.insert(match.endpoint);
        m_events.device(
            {onvif::MapProbeOnly(match, held.xaddr), xaddr, onvif::ReadState::ServiceElsewhere});
        return;
    }
    Take(held);
}

void OnvifRoute::Take(const HeldMatch& held) {
    const onvif::ProbeMatch& match = held.match;
    const onvif::XAddr& xaddr = held.xaddr;
    m_endpoints.insert(match.endpoint);
    if (!held.trusted) {
        m_events.device(
            {onvif::MapProbeOnly(match, xaddr), xaddr, onvif::ReadState::ServiceElsewhere});
        return;
    }
    if (m_readsOver)
        return ReportUnread(match, xaddr, onvif::ReadState::NoAnswer);
    if (!m_reads)
        m_reads = std::make_unique<OnvifReads>(m_logins, m_timeout);
    m_reads->pool.Submit(match, xaddr);
    if (!m_collecting) {
        m_collecting = true;
        WhenExpired(m_collectTimer, kOnvifCollectInterval,
                    [self = shared_from_this()] { self->Collect(); });
    }
}

void OnvifRoute::ReportUnread(const onvif::ProbeMatch& match, const onvif::XAddr& xaddr,
                              onvif::ReadState state) {
    m_events.device({onvif::MapProbeOnly(match, xaddr), xaddr, state});
}

// Near the pass limit: a device still waiting for its read is reported from its probe now, so
// that its report is delivered before the pass must end.
void OnvifRoute::EndReads() {
    if (m_closed)
        return;
    m_readsOver = true;
    TakeHeld();
    if (m_reads) {
        m_reads->cancel = true;
        for (const onvif::DeviceReadJob& job : m_reads->pool.Abandon()) {
            if (m_closed)
                return;
            ReportUnread(job.match, job.xaddr, onvif::ReadState::NoAnswer);
        }
    }
    WhenQuiet();
}

void OnvifRoute::Collect() {
    while (!m_closed) {
        const auto read = m_reads->pool.WaitForRead(Milliseconds(0));
        if (!read)
            break;
        m_events.device(*read);
    }
    if (m_closed)
        return;
    if (m_reads->pool.Outstanding() > 0) {
        WhenExpired(m_collectTimer, kOnvifCollectInterval,
                    [self = shared_from_this()] { self->Collect(); });
        return;
    }
    m_collecting = false;
    WhenQuiet();
}

void OnvifRoute::WhenQuiet() {
    if (!m_closed && IsQuiet() && m_events.quiet)
        m_events.quiet();
}

}  // namespace quorlin::netsdk
