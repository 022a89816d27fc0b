// WsDiscoveryResponder.cpp
#include "WsDiscoveryResponder.h"

#include <future>

#include "SendFrom.h"

namespace quorlin::devsim::onvif {
namespace {

using asio::ip::udp;

// WS-Discovery's group over IPv6, link-local scope.
constexpr const char* kWsDiscoveryGroup6 = "ff02::c";

// Formats a log value as address:port; an IPv6 address is not bracketed.
std::string Endpoint(const udp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

// Settings and callbacks are stored before any socket opens, because Open, Receive and their
// handlers read them. The IPv6 socket takes the IPv4 socket's actual port, so with port 0 both
// share the port the kernel chose. Announcing turns on only if Open added an IPv4 target (the
// group on a card, or a loopback address). The work guard keeps run() from returning while nothing
// is queued.
bool WsDiscoveryResponder::Start(const ResponderSettings& settings, Answers answers, Log log,
                                 std::string& error) {
    m_settings = settings;
    m_answers = std::move(answers);
    m_log = std::move(log);
    if (!Open(error))
        return false;
    asio::error_code ec;
    if (!m_settings.ipv6Card.empty() && !Open6(m_socket.socket->local_endpoint(ec).port(), error))
        return false;
    m_announcing = !m_announceTo.empty();
    m_work.emplace(m_io.get_executor());
    m_thread = std::thread([this] { m_io.run(); });
    return true;
}

// The posted marker runs only after every handler posted before it, including Announce's unspread
// sends, so Stop waits for those. Timers still pending, such as delayed answers or spread
// announcements, never fire once the context stops. Stop does nothing when the thread never
// started, which lets the destructor call it unconditionally.
void WsDiscoveryResponder::Stop() {
    if (m_thread.joinable()) {
        // What is queued (the Byes among it) goes out first.
        std::promise<void> done;
        asio::post(m_io, [&done] { done.set_value(); });
        done.get_future().wait();
        m_work.reset();
        m_io.stop();
        m_thread.join();
    }
    m_announcing = false;
}

// Gives 0 before Start has created the socket; otherwise the bound port, which is the kernel's
// choice when the settings asked for port 0.
uint16_t WsDiscoveryResponder::Port() const {
    asio::error_code ec;
    return m_socket.socket ? m_socket.socket->local_endpoint(ec).port() : 0;
}

// With a multicast card, the socket binds to the discovery group itself rather than to the
// configured address, so only datagrams sent to the group on that port arrive. The bind's error
// code decides success, since each later call overwrites the one before.
bool WsDiscoveryResponder::Open(std::string& error) {
    asio::error_code ec;
    m_socket.socket.emplace(m_io);
    udp::socket& socket = *m_socket.socket;
    const bool multicast = !m_settings.multicastCardAddress.empty();
    const auto address = asio::ip::make_address_v4(
        multicast ? quorlin::protocol::onvif::kWsDiscoveryGroup : m_settings.address, ec);
    if (ec) {
        error = "bad discovery address";
        return false;
    }
    socket.open(udp::v4(), ec);
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    socket.bind(udp::endpoint(address, m_settings.port), ec);
    if (ec) {
        error = "cannot bind the WS-Discovery socket: " + ec.message();
        return false;
    }
    if (multicast) {
        const auto card = asio::ip::make_address_v4(m_settings.multicastCardAddress, ec);
        if (!ec)
            socket.set_option(asio::ip::multicast::join_group(address, card), ec);
        // Announcements leave by the card, and are not heard back by this socket.
        if (!ec)
            socket.set_option(asio::ip::multicast::outbound_interface(card), ec);
        if (!ec)
            socket.set_option(asio::ip::multicast::enable_loopback(false), ec);
        if (ec) {
            error = "cannot join the WS-Discovery group: " + ec.message();
            return false;
        }
        // The group at the bound port becomes an announcement target, so Hello and Bye go out on
        // the same group and port that probes arrive on.
        m_announceTo.emplace_back(address, socket.local_endpoint(ec).port());
    }
    if (!m_settings.announceAddress.empty()) {
        const auto to = asio::ip::make_address_v4(m_settings.announceAddress, ec);
        if (ec || (to.to_uint() >> 24) != 127 || m_settings.announcePort == 0) {
            error = "Hello and Bye go to an address in 127.0.0.0/8 and a port only";
            return false;
        }
        m_announceTo.emplace_back(to, m_settings.announcePort);
    }
    // Reading starts before the thread exists; the handler just waits on m_io until run() begins.
    Receive(m_socket);
    return true;
}

// The socket is IPv6-only so it can share the IPv4 socket's port, and it binds to ff02::c scoped
// to the card index, so it hears the group on that card. A hop limit of 1 keeps sends on the link,
// and loopback off keeps it from hearing its own announcements.
bool WsDiscoveryResponder::Open6(uint16_t port, std::string& error) {
    asio::error_code ec;
    m_socket6.ipv6 = true;
    m_socket6.socket.emplace(m_io);
    udp::socket& socket = *m_socket6.socket;
    auto group = asio::ip::make_address_v6(kWsDiscoveryGroup6, ec);
    group.scope_id(m_settings.ipv6CardIndex);
    socket.open(udp::v6(), ec);
    socket.set_option(asio::ip::v6_only(true), ec);
    socket.set_option(asio::socket_base::reuse_address(true), ec);
    socket.bind(udp::endpoint(group, port), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::join_group(group), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::outbound_interface(m_settings.ipv6CardIndex), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::enable_loopback(false), ec);
    if (!ec)
        socket.set_option(asio::ip::multicast::hops(1), ec);
    if (ec) {
        error = "cannot join FF02::C on " + m_settings.ipv6Card + ": " + ec.message();
        return false;
    }
    m_announceTo6.emplace_back(group, port);
    Receive(m_socket6);
    return true;
}

// Rearms after every completion, successful or not, so reading continues until the socket closes
// or the context stops. Only operation_aborted ends the chain. The handler holds a reference to a
// member Socket, which lives as long as the responder.
void WsDiscoveryResponder::Receive(Socket& via) {
    via.socket->async_receive_from(asio::buffer(via.datagram), via.sender,
                                   [this, &via](const asio::error_code& error, std::size_t size) {
                                       if (error == asio::error::operation_aborted)
                                           return;
                                       if (!error)
                                           Answer(via, size);
                                       Receive(via);
                                   });
}

// The sender is copied first, because the next receive reuses via.sender and via.datagram. The
// buffer is one byte larger than the maximum, so a size above kMaxDiscoveryDatagram marks an
// oversized datagram, which is rejected without parsing.
void WsDiscoveryResponder::Answer(Socket& via, std::size_t size) {
    const udp::endpoint from = via.sender;
    const std::span<const uint8_t> datagram(via.datagram.data(), size);
    const auto probe = size <= quorlin::protocol::onvif::kMaxDiscoveryDatagram
                           ? quorlin::protocol::onvif::ParseProbe(datagram)
                           : std::nullopt;
    if (!probe) {
        m_log("onvif-probe", JsonObject().Add("from", Endpoint(from)).Add("valid", false));
        return;
    }
    // A probe whose scopes cannot be read is treated as naming no scopes, which every device
    // matches.
    const auto answers =
        m_answers(*probe, ReadProbeScopes(datagram).value_or(ScopeQuery{}), via.ipv6);
    for (const ProbeAnswer& answer : answers) {
        // Each answer gets its own random delay. The reply and timer live in shared_ptrs captured
        // by the handler, so both survive until the timer fires. A failed send here is neither
        // retried nor logged.
        auto reply = std::make_shared<std::string>(answer.reply);
        auto timer = std::make_shared<asio::steady_timer>(m_io, Delay());
        timer->async_wait(
            [&via, timer, reply, from, source = answer.source](const asio::error_code& error) {
                if (!error)
                    SendFrom(*via.socket, *reply, from, source);
            });
    }
    // The log line is written at once, counting the matching devices before any delayed reply has
    // gone out.
    m_log("onvif-probe", JsonObject()
                             .Add("from", Endpoint(from))
                             .Add("valid", true)
                             .Add("matches", static_cast<int64_t>(answers.size())));
}

// Returns without sending when announcing is off. Every send runs on the Asio thread: it is either
// posted directly, or posted to start a timer of one random Delay, so the timer and m_random are
// touched only on that thread.
void WsDiscoveryResponder::Announce(std::string message, std::string device, std::string kind,
                                    asio::ip::address source,
                                    std::optional<asio::ip::address> source6, bool spread) {
    if (!m_announcing)
        return;
    auto send = [this, message = std::move(message), device = std::move(device),
                 kind = std::move(kind), source, source6] {
        // Each send to each target is logged along with whether the kernel took the whole message.
        auto sendVia = [&](Socket& via, const udp::endpoint& to, const asio::ip::address& from) {
            const bool sent = SendFrom(*via.socket, message, to, from);
            m_log("onvif-announce", JsonObject()
                                        .Add("device", device)
                                        .Add("kind", kind)
                                        .Add("from", from.to_string())
                                        .Add("to", Endpoint(to))
                                        .Add("sent", sent));
        };
        for (const udp::endpoint& to : m_announceTo)
            sendVia(m_socket, to, source);
        // IPv6 targets are used only when the device has an IPv6 source; the list is empty when no
        // IPv6 card was opened.
        if (source6) {
            for (const udp::endpoint& to : m_announceTo6)
                sendVia(m_socket6, to, *source6);
        }
    };
    if (!spread) {
        asio::post(m_io, std::move(send));
        return;
    }
    asio::post(m_io, [this, send = std::move(send)]() mutable {
        auto timer = std::make_shared<asio::steady_timer>(m_io, Delay());
        timer->async_wait([timer, send = std::move(send)](const asio::error_code& error) {
            if (!error)
                send();
        });
    });
}

// Uniform over 0 through maxDelay inclusive, in whole milliseconds, so 500 gives 0 to 500; zero or
// less means no delay. m_random has no lock, and every caller runs on the Asio thread.
std::chrono::milliseconds WsDiscoveryResponder::Delay() {
    const auto maxDelay = m_settings.maxDelay.count();
    return std::chrono::milliseconds(
        maxDelay > 0 ? std::uniform_int_distribution<long>(0, maxDelay)(m_random) : 0);
}

}  // namespace quorlin::devsim::onvif
