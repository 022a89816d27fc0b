// WsDiscoveryResponder.h: the WS-Discovery side of the simulated ONVIF devices, on one Asio
// thread: a socket on the discovery port (and one on FF02::C joined on a card that carries
// IPv6) whose probes the fleet answers, each device after its own random delay and from its
// own address, and the devices' Hello and Bye sent to the announcement addresses.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Json.h"
#include "ProbeScopes.h"
#include "WsDiscovery.h"

namespace quorlin::devsim::onvif {

struct ResponderSettings {
    // Where probes are heard without a card: an address (loopback) and port, 0 for a free one.
    std::string address = "127.0.0.1";
    uint16_t port = 3702;
    // An address of a card of a test namespace: the group 239.255.255.250 is joined there.
    std::string multicastCardAddress;
    // A card that carries IPv6: FF02::C is joined there, at the same port.
    std::string ipv6Card;
    unsigned ipv6CardIndex = 0;
    // Hello and Bye go to the group on the card, and to this loopback address too when set.
    std::string announceAddress;
    uint16_t announcePort = 0;
    std::chrono::milliseconds maxDelay{500};
};

// One device's answer to a probe: the ProbeMatches and the address it leaves from.
struct ProbeAnswer {
    std::string reply;
    asio::ip::address source;
};

class WsDiscoveryResponder {
public:
    // The answers to a probe heard over IPv6 or IPv4, of the devices it asks for.
    using Answers = std::function<std::vector<ProbeAnswer>(
        const quorlin::protocol::onvif::Probe& probe, const ScopeQuery& scopes, bool ipv6)>;
    using Log = std::function<void(std::string_view event, const JsonObject& line)>;

    WsDiscoveryResponder() = default;
    ~WsDiscoveryResponder() { Stop(); }
    WsDiscoveryResponder(const WsDiscoveryResponder&) = delete;
    WsDiscoveryResponder& operator=(const WsDiscoveryResponder&) = delete;

    // Binds the sockets and starts the thread; false with `error` when a socket cannot be had.
    bool Start(const ResponderSettings& settings, Answers answers, Log log, std::string& error);
    // Waits for what is queued to be sent, then stops the thread.
    void Stop();

    uint16_t Port() const;
    // Whether Hello and Bye go anywhere.
    bool Announcing() const { return m_announcing; }

    // Sends a device's Hello or Bye (`kind`) to every announcement address, over IPv4 from
    // `source`, and over IPv6 from `source6` when it has one; after a random delay up to the
    // longest answer delay when `spread`, so that a fleet starting at once does not flood the
    // link.
    void Announce(std::string message, std::string device, std::string kind,
                  asio::ip::address source, std::optional<asio::ip::address> source6, bool spread);

private:
    // A discovery socket and the datagram it is reading.
    struct Socket {
        std::optional<asio::ip::udp::socket> socket;
        std::array<uint8_t, quorlin::protocol::onvif::kMaxDiscoveryDatagram + 1> datagram{};
        asio::ip::udp::endpoint sender;
        bool ipv6 = false;
    };

    bool Open(std::string& error);
    bool Open6(uint16_t port, std::string& error);
    void Receive(Socket& via);
    void Answer(Socket& via, std::size_t size);
    std::chrono::milliseconds Delay();

    ResponderSettings m_settings;
    Answers m_answers;
    Log m_log;
    asio::io_context m_io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    Socket m_socket;
    Socket m_socket6;
    std::vector<asio::ip::udp::endpoint> m_announceTo;
    std::vector<asio::ip::udp::endpoint> m_announceTo6;
    // Read by the devices' threads as they restart.
    std::atomic<bool> m_announcing{false};
    std::mt19937 m_random{std::random_device{}()};
    std::thread m_thread;
};

}  // namespace quorlin::devsim::onvif
