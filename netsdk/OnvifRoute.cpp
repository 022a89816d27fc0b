#include "OnvifRoute.h"

#include <sys/socket.h>

#include <asio/ip/multicast.hpp>

#include <algorithm>
#include <cerrno>

#include "ProbeRefusals.h"
#include "UdpRoute.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk {

using asio::ip::udp;

// Room for the matches of a large fleet arriving within the answer delay, several per device.
constexpr int kOnvifReceiveBufferBytes = 4 << 20;

namespace {

// One datagram waiting on the non-blocking socket `fd`, with its whole size even when the
// buffer was too small; nullopt once none is waiting. A pending refusal makes a read fail
// once without taking a datagram, so that failure is passed over.
std::optional<std::size_t> ReceiveWaiting(int fd, std::span<uint8_t> buffer) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = recv(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (size >= 0)
            return static_cast<std::size_t>(size);
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

OnvifRoute::OnvifRoute(asio::io_context& io, std::vector<Destination> destinations,
                       const Settings& settings, Events events)
    : m_destinations(std::move(destinations)),
      m_refused(m_destinations.size(), false),
      m_users(settings.onvif.users),
      m_quiet(std::max(settings.quiet, kOnvifAnswerWindow)),
      m_timeout(settings.timeout),
      m_events(std::move(events)),
      m_socket(io),
      m_probeTimer(io),
      m_windowTimer(io),
      m_collectTimer(io) {}

std::error_code OnvifRoute::Begin() {
    std::error_code error;
    if (m_destinations.empty()) {
        m_windowOver = true;
        return error;
    }
    error = OpenRouteSocket(m_socket, kOnvifReceiveBufferBytes);
    // A probe to the group stays on the link of the card it leaves by.
    if (!error)
        m_socket.set_option(asio::ip::multicast::hops(1), error);
    if (!error && !EnableProbeRefusals(m_socket.native_handle()))
        error = std::error_code(errno, std::system_category());
    if (error) {
        m_windowOver = true;
        return error;
    }
    SendProbeSet();
    WaitForDatagrams();
    return error;
}

bool OnvifRoute::IsQuiet() const {
    return m_windowOver && (!m_reads || m_reads->pool.Outstanding() == 0);
}

std::unique_ptr<OnvifReads> OnvifRoute::Close() {
    m_closed = true;
    std::error_code ignored;
    m_socket.close(ignored);
    m_probeTimer.cancel();
    m_windowTimer.cancel();
    m_collectTimer.cancel();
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
    }
    ++m_setsSent;
    auto self = shared_from_this();
    if (m_setsSent < kOnvifProbeSets)
        WhenExpired(m_probeTimer, kOnvifProbeInterval, [self] { self->SendProbeSet(); });
    // Set again by each probe, so that it runs out only after the last one.
    WhenExpired(m_windowTimer, m_quiet, [self] {
        if (self->m_setsSent < kOnvifProbeSets)
            return;
        self->m_windowOver = true;
        self->WhenQuiet();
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
    while (!m_closed) {
        const auto size = ReceiveWaiting(m_socket.native_handle(), m_buffer);
        if (!size)
            break;
        // A datagram larger than the buffer arrives cut short; it is dropped unread.
        if (*size <= onvif::kMaxDiscoveryDatagram)
            OnDatagram(std::span<const uint8_t>(m_buffer.data(), *size));
        OnRefusals();
    }
    if (!m_closed)
        WaitForDatagrams();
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
    if (m_windowOver || std::find(m_refused.begin(), m_refused.end(), false) != m_refused.end())
        return;
    m_windowOver = true;
    m_probeTimer.cancel();
    m_windowTimer.cancel();
    WhenQuiet();
}

void OnvifRoute::OnDatagram(std::span<const uint8_t> datagram) {
    const auto matches = onvif::ParseProbeMatches(datagram, m_messageIds);
    if (!matches)
        return;
    for (const onvif::ProbeMatch& match : *matches) {
        const auto xaddr = onvif::PickXAddr(match.xaddrs);
        // Without an address to read it at, a device can be neither listed nor changed.
        if (!xaddr || !m_endpoints.insert(match.endpoint).second)
            continue;
        if (!m_reads)
            m_reads = std::make_unique<OnvifReads>(m_users, m_timeout);
        m_reads->pool.Submit(match, *xaddr);
        if (!m_collecting) {
            m_collecting = true;
            WhenExpired(m_collectTimer, kOnvifCollectInterval,
                        [self = shared_from_this()] { self->Collect(); });
        }
    }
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
