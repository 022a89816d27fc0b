// HelloWatch.cpp
#include "HelloWatch.h"

#include <asio/ip/multicast.hpp>

#include <algorithm>

#include "DeviceMapping.h"
#include "Hello.h"
#include "WsDiscovery.h"

namespace quorlin::netsdk {
namespace {

// A device that keeps saying Hello must not grow the list without end; the newest are kept.
constexpr std::size_t kMaxHeard = 64;

// True when any target is of a kind other than Address. With no targets at all it is false.
bool ReachesCards(const Settings& settings) {
    return std::any_of(settings.targets.begin(), settings.targets.end(),
                       [](const Target& target) { return target.kind != TargetKind::Address; });
}

}  // namespace

std::shared_ptr<HelloWatch> HelloWatch::Open(IoRuntime& io, const Settings& settings) {
    // With only Address targets, a watch is opened only when helloPort is set, so Listen can
    // always dereference it.
    if (!settings.onvif.enabled || (!ReachesCards(settings) && !settings.onvif.helloPort))
        return nullptr;
    auto watch = std::make_shared<HelloWatch>(io.Context());
    // The setup runs on the runtime thread. Listen returns an error_code, and a non-zero one means
    // failure, so the watch is aborted (socket closed, m_closed set) and false is reported.
    // Tracking comes before the first Receive, so shutdown can abort a watch that is already
    // reading.
    const bool listening = io.Call<bool>(false, [&io, &settings, watch](auto done) {
        if (watch->Listen(settings)) {
            watch->Abort();
            return done(false);
        }
        io.Track(watch);
        watch->Receive();
        done(true);
    });
    return listening ? watch : nullptr;
}

std::error_code HelloWatch::Listen(const Settings& settings) {
    using asio::ip::address_v4;
    std::error_code error;
    const bool group = ReachesCards(settings);
    const asio::ip::udp::endpoint local(group ? address_v4::any() : address_v4::loopback(),
                                        group ? settings.onvif.port : *settings.onvif.helloPort);
    m_socket.open(asio::ip::udp::v4(), error);
    if (!error && group)
        m_socket.set_option(asio::ip::udp::socket::reuse_address(true), error);
    if (!error)
        m_socket.bind(local, error);
    if (error || !group)
        return error;
    // The group on every card `all` reaches; a card that refuses does not stop the others.
    const auto group239 = asio::ip::make_address_v4(onvif::kWsDiscoveryGroup);
    bool joined = false;
    // Only cards that are up, can broadcast and are not loopback are tried. If no card joins, the
    // call fails with network_unreachable even though the bind worked.
    for (const InterfaceAddress& card : SystemInterfaces()) {
        if (!card.up || !card.broadcast || card.loopback)
            continue;
        std::error_code joinError;
        m_socket.set_option(asio::ip::multicast::join_group(group239, address_v4(card.address)),
                            joinError);
        joined |= !joinError;
    }
    return joined ? error : std::make_error_code(std::errc::network_unreachable);
}

// The captured shared_ptr keeps the watch alive while a receive is pending. Any error other than
// an abort is skipped and the receive is posted again. Closing the socket in Abort ends the loop.
void HelloWatch::Receive() {
    m_socket.async_receive_from(
        asio::buffer(m_buffer), m_sender,
        [self = shared_from_this()](std::error_code error, std::size_t size) {
            if (error == asio::error::operation_aborted || !self->m_socket.is_open())
                return;
            if (!error)
                self->Heard(size);
            self->Receive();
        });
}

void HelloWatch::Heard(std::size_t size) {
    const auto xaddrs = onvif::ParseHelloXAddrs(std::span(m_buffer.data(), size));
    if (!xaddrs)
        return;
    // Only a Hello from the host it names counts: a box cannot announce another.
    const std::string sender = m_sender.address().to_string();
    for (const std::string& url : *xaddrs) {
        const auto xaddr = onvif::ParseXAddr(url);
        if (!xaddr || xaddr->host != sender)
            continue;
        std::lock_guard lock(m_mutex);
        // Once 64 hosts are queued, the oldest is dropped before each push, so the queue never
        // grows past kMaxHeard.
        if (m_hosts.size() == kMaxHeard)
            m_hosts.pop_front();
        m_hosts.push_back(xaddr->host);
        m_changed.notify_all();
        return;
    }
}

std::optional<std::string> HelloWatch::Next(Milliseconds wait) {
    std::unique_lock lock(m_mutex);
    // A wait of zero only checks the queue. Once the watch is closed, hosts still queued are never
    // given out.
    m_changed.wait_for(lock, wait, [this] { return m_closed || !m_hosts.empty(); });
    if (m_closed || m_hosts.empty())
        return std::nullopt;
    std::string host = std::move(m_hosts.front());
    m_hosts.pop_front();
    return host;
}

// The socket is closed first, so a pending receive ends with operation_aborted. Setting m_closed
// and notifying then wakes every thread blocked in Next.
void HelloWatch::Abort() {
    std::error_code ignored;
    m_socket.close(ignored);
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

}  // namespace quorlin::netsdk
