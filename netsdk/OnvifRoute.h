// OnvifRoute.h: the ONVIF half of one discovery pass, on the discovery thread. It sends the
// WS-Discovery probes (to the IPv4 targets, and with `all` to [FF02::C] out of every card with a
// link-local address), takes one match per endpoint, reads each device through its device
// service on threads of a pool, and hands the records back to the pass one at a time.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "DeviceReadPool.h"
#include "IoRuntime.h"
#include "Settings.h"

namespace quorlin::netsdk {

// Each probe set is both kinds of probe, each with a message id of its own. WS-Discovery has
// no list of answers already heard, so every repeat makes every device answer again: a few
// sets are enough, since a device is missed only when all its answers to every set are lost
// (both kinds for a camera, each copy lost with the loss rate each way).
constexpr int kOnvifProbeSets = 3;
constexpr Milliseconds kOnvifProbeInterval{60};
// A device may wait up to 500 ms before it answers a probe (WS-Discovery's APP_MAX_DELAY), and
// its answer needs time on the way: the route waits at least this long after its last probe.
constexpr Milliseconds kOnvifAnswerWindow{600};
// Reads at once in a pass, so that 250 devices are read well within the pass limit without
// one thread each, even on a lossy link where many reads wait on a lost packet at a time.
constexpr std::size_t kOnvifConcurrentReads = 64;
// Endpoints one address may claim in a pass. An encoder with many channels has several, but
// not hundreds; a box that claims more cannot flood the list nor hide the devices beside it.
constexpr std::size_t kOnvifEndpointsPerAddress = 16;
// The reads of a pass end this long before its limit (a tenth of the limit when that is less),
// and a device still waiting for its read is reported from its probe, in time to be delivered.
constexpr Milliseconds kOnvifReadMargin{200};
// Datagrams the discovery thread takes at a time before it lets the pass's timers run.
constexpr int kOnvifDatagramsPerBatch = 64;
// How often the discovery thread collects finished reads from the pool.
constexpr Milliseconds kOnvifCollectInterval{5};

// The reads of one pass and the flag that cancels them; the flag outlives the pool's threads.
struct OnvifReads {
    OnvifReads(std::shared_ptr<onvif::LoginMemory> logins, Milliseconds timeout)
        : pool(std::move(logins), onvif::CallLimits{timeout, &cancel}, kOnvifConcurrentReads) {}
    std::atomic<bool> cancel{false};
    onvif::DeviceReadPool pool;
};

// What the route knows of the tool's cards.
struct OnvifCards {
    // Where the probes go to [FF02::C]: none unless the targets reach every card.
    std::vector<LinkLocalCard> linkLocal;
    // The IPv4 subnets a device is reached on directly.
    std::vector<InterfaceAddress> subnets;
};

class OnvifRoute : public std::enable_shared_from_this<OnvifRoute> {
public:
    // Called on the discovery thread while the route is open. They may close the route; they
    // must not own what owns the route.
    struct Events {
        std::function<void(const onvif::DeviceRead&)> device;
        // The route has become quiet; it may wake again should a late match arrive.
        std::function<void()> quiet;
    };

    OnvifRoute(asio::io_context& io, std::vector<Destination> destinations, OnvifCards cards,
               const Settings& settings, std::shared_ptr<onvif::LoginMemory> logins, Events events);

    // Opens the socket and sends the first probes. An error leaves the route quiet.
    std::error_code Begin();
    // Quiet: the answer window after the last probe has gone by (or every target refused the
    // probes), no match is waiting to be read (until the reads are over), and every read has
    // been handed on.
    bool IsQuiet() const;
    // Ends the route. The reads still in flight are cancelled and handed back, to be joined
    // where a wait harms no one.
    std::unique_ptr<OnvifReads> Close();

private:
    // A match put by until the answer window ends, when the route knows every way it heard the
    // device and picks the one to read it by.
    struct HeldMatch {
        onvif::ProbeMatch match;
        onvif::XAddr xaddr;
        bool trusted = false;  // the XAddr is served where the match came from
    };

    void SendProbeSet();
    void WaitForDatagrams();
    void WaitForLinkLocal();
    void ReadWaiting();
    void ReadLinkLocal();
    void OnRefusals();
    bool DatagramsWaiting() const;
    bool HasClaimedAll(const std::string& address) const;
    bool Admit(const std::string& address, const std::string& endpoint);
    void OnDatagram(std::span<const uint8_t> datagram, uint32_t source);
    void OnLinkLocalDatagram(std::span<const uint8_t> datagram, const std::string& source,
                             const std::string& card);
    void OnMatch(const onvif::ProbeMatch& match, const onvif::XAddr& xaddr, uint32_t source);
    void Take(const HeldMatch& held);
    void EndWindow();
    void TakeHeld();
    void ReportUnread(const onvif::ProbeMatch& match, const onvif::XAddr& xaddr,
                      onvif::ReadState state);
    void EndReads();
    void Collect();
    void WhenQuiet();

    std::vector<Destination> m_destinations;
    OnvifCards m_cards;
    uint16_t m_port;
    std::vector<bool> m_refused;  // per destination
    std::shared_ptr<onvif::LoginMemory> m_logins;
    Milliseconds m_quiet;
    Milliseconds m_timeout;
    Milliseconds m_readsEnd;  // from the start of the route
    Events m_events;
    asio::ip::udp::socket m_socket;
    asio::ip::udp::socket m_linkLocalSocket;  // open only while probing over link-local
    asio::steady_timer m_probeTimer;
    asio::steady_timer m_windowTimer;
    asio::steady_timer m_collectTimer;
    asio::steady_timer m_readsEndTimer;
    std::array<uint8_t, onvif::kMaxDiscoveryDatagram + 1> m_buffer{};
    std::vector<std::string> m_messageIds;  // of every probe sent, so an answer to any counts
    std::set<std::string> m_endpoints;      // heard in this pass
    std::map<std::string, std::set<std::string>> m_endpointsPerAddress;
    // Until the window ends: the first link-local match of each endpoint, and the IPv4 match of
    // a device on no subnet of the tool's cards.
    std::map<std::string, HeldMatch> m_heardOverLinkLocal;
    std::map<std::string, HeldMatch> m_heardOffSubnet;
    std::unique_ptr<OnvifReads> m_reads;  // made with the first match
    int m_setsSent = 0;
    bool m_windowOver = false;
    bool m_collecting = false;
    bool m_readsOver = false;  // the pass is near its limit: nothing more is read
    bool m_closed = false;
};

}  // namespace quorlin::netsdk
