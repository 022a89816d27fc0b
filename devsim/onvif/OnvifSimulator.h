// OnvifSimulator.h: a fleet of simulated ONVIF devices: one WS-Discovery socket answering
// probes for all of them after a random delay, and each device's service over HTTP on its
// XAddr. Changes move a device's service to its new address, as a restarted device would. Each
// device says Hello when it starts and restarts, and Bye when it stops.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Json.h"
#include "OnvifDeviceEntry.h"

namespace quorlin::devsim::onvif {

struct OnvifSimulatorOptions {
    // Where probes are heard: an address and port (0 picks a free one); loopback for tests.
    std::string discoveryAddress = "127.0.0.1";
    uint16_t discoveryPort = 3702;
    // The address of a card of a test namespace: the socket then listens on discoveryPort of the
    // WS-Discovery group, joined on that card, instead of discoveryAddress.
    std::string multicastCardAddress;
    // WS-Discovery lets a device wait a random time up to this before it answers a probe, or
    // announces itself at start.
    std::chrono::milliseconds maxAnswerDelay{500};
    // Where Hello and Bye go besides the group on the card (with multicastCardAddress): an
    // address in 127.0.0.0/8 and a port, or none.
    std::string announceAddress;
    uint16_t announcePort = 0;
    // Every request received, one JSON line each; called from several threads, one at a time.
    std::function<void(std::string_view event, const JsonObject& line)> log;
    // When set, a device's address is put on the card (what went wrong, or nullopt) before its
    // service listens there, and taken off after it has left, so that a move has the new
    // address on before the old one comes off. Called from several threads, one at a time.
    std::function<std::optional<std::string>(const std::string& address, int prefixLength)>
        claimAddress;
    std::function<void(const std::string& address, int prefixLength)> releaseAddress;
    // With a card that carries IPv6 (its name and index): the devices with a link-local address
    // answer probes on FF02::C joined on it at the discovery port, announce themselves there and
    // serve on [fe80::...%card] as well, their address put on the card and taken off by these.
    std::string ipv6Card;
    unsigned ipv6CardIndex = 0;
    std::function<std::optional<std::string>(const std::string& linkLocal)> claimLinkLocal;
    std::function<void(const std::string& linkLocal)> releaseLinkLocal;
};

class OnvifSimulator {
public:
    OnvifSimulator();
    ~OnvifSimulator();
    OnvifSimulator(const OnvifSimulator&) = delete;
    OnvifSimulator& operator=(const OnvifSimulator&) = delete;

    // Binds every socket; false with `error` when one cannot be bound.
    bool Start(std::vector<OnvifDeviceEntry> devices, const OnvifSimulatorOptions& options,
               std::string& error);
    void Stop();

    uint16_t DiscoveryPort() const;
    // The device's state now.
    OnvifDeviceEntry Device(std::size_t index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorlin::devsim::onvif
