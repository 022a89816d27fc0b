#include "Discovery.h"

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <limits>
#include <random>
#include <unordered_map>

#include "Datagram.h"
#include "Replies.h"
#include "UdpRoute.h"
#include "Wire.h"

namespace quorlin::netsdk {

using asio::ip::udp;

// Room for a full fleet answering one round at once, while the thread is busy with a timer.
constexpr int kReceiveBufferBytes = 1 << 20;

// What a pass remembers of an answer it has queued: the round it answered and the card it came in
// on. A copy of it from a later round, or from another card on the same network, is the same
// answer again and is not delivered; copies within one round on one card are the device's own.
struct HeardAnswer {
    uint32_t round = 0;
    unsigned interfaceIndex = 0;
};

class DiscoveryPass final : public Abortable, public std::enable_shared_from_this<DiscoveryPass> {
public:
    DiscoveryPass(Discovery& owner, uint64_t ticket, std::vector<Destination> destinations,
                  std::vector<Destination> onvifDestinations, OnvifCards onvifCards,
                  std::function<void(int)> done)
        : m_owner(owner),
          m_ticket(ticket),
          m_destinations(std::move(destinations)),
          m_onvifDestinations(std::move(onvifDestinations)),
          m_onvifCards(std::move(onvifCards)),
          m_done(std::move(done)),
          m_socket(owner.m_runtime.Context()),
          m_roundTimer(owner.m_runtime.Context()),
          m_quietTimer(owner.m_runtime.Context()),
          m_limitTimer(owner.m_runtime.Context()) {}

    uint64_t Ticket() const { return m_ticket; }

    void Begin() {
        m_owner.m_runtime.Track(shared_from_this());
        if (m_finished)
            return;
        if (OpenRouteSocket(m_socket, kReceiveBufferBytes))
            return Finish(0);

        WhenExpired(m_limitTimer, m_owner.m_settings.passLimit,
                    [self = shared_from_this()] { self->Finish(1); });
        ArmQuietTimer();
        SendRound();
        WaitForDatagrams();
        if (m_owner.m_settings.onvif.enabled)
            BeginOnvif();
    }

    void Abort() override { Finish(1); }

private:
    void SendRound() {
        if (m_finished)
            return;
        const uint32_t probeId = m_owner.m_nextProbeId.fetch_add(1);
        if (m_roundsSent == 0)
            m_firstProbeId = probeId;
        ++m_roundsSent;
        for (const protocol::Bytes& part : protocol::EncodeProbeRound(probeId, m_known))
            SendToAll(m_socket, part, m_destinations);
        m_newSinceRound = false;
        WhenExpired(m_roundTimer, kProbeRoundInterval,
                    [self = shared_from_this()] { self->OnRoundDue(); });
    }

    void OnRoundDue() {
        m_emptyRounds = m_newSinceRound ? 0 : m_emptyRounds + 1;
        if (m_emptyRounds < kEmptyRoundsToPause)
            return SendRound();
        m_probing = false;
    }

    // A new answer after the rounds paused means more may be on their way, some of them lost.
    void ResumeRounds() {
        if (m_probing)
            return;
        m_probing = true;
        WhenExpired(m_roundTimer, kProbeRoundInterval,
                    [self = shared_from_this()] { self->OnRoundDue(); });
    }

    // The ONVIF route runs beside ours on the same thread; a route that cannot open its socket
    // leaves the pass to ours.
    void BeginOnvif() {
        std::weak_ptr<DiscoveryPass> pass = weak_from_this();
        OnvifRoute::Events events{[pass](const onvif::DeviceRead& read) {
                                      if (const auto self = pass.lock())
                                          self->OnOnvifDevice(read);
                                  },
                                  [pass] {
                                      if (const auto self = pass.lock())
                                          self->FinishWhenQuiet();
                                  }};
        m_onvif = std::make_shared<OnvifRoute>(m_owner.m_runtime.Context(), m_onvifDestinations,
                                               std::move(m_onvifCards), m_owner.m_settings,
                                               m_owner.m_logins, std::move(events));
        m_onvif->Begin();
    }

    void OnOnvifDevice(const onvif::DeviceRead& read) {
        if (m_finished)
            return;
        if (m_owner.IsCancelled(m_ticket))
            return Finish(1);
        // A read the queue has no room for is not reported, so the directory does not list it.
        if (m_owner.m_reports.Push(m_ticket, read.record))
            m_onvifReported[OnvifDirectory::KeyOf(read.record)] = {read.xaddr, read.state};
    }

    // The pass ends when both routes are quiet: ours has had its quiet time with no reply, and
    // the ONVIF route has waited out its answer window and queued every read. Their quiet
    // times run side by side from the start of the pass, so an ONVIF route with no device adds
    // only what its window is longer than ours. Every report queued is still delivered.
    void FinishWhenQuiet() {
        if (m_ownRouteQuiet && (!m_onvif || m_onvif->IsQuiet()))
            Finish(1, Waiting::Deliver);
    }

    // Our route is quiet once the quiet time has gone by with no valid reply, counted from the
    // start and from the last valid reply heard; how long the callback takes over the reports
    // does not lengthen it. Rounds still to come do not hold it open: they only ask for answers
    // that are missing.
    void ArmQuietTimer() {
        m_ownRouteQuiet = false;
        const uint64_t generation = ++m_quietGeneration;
        m_quietTimer.expires_after(m_owner.m_settings.quiet);
        m_quietTimer.async_wait([self = shared_from_this(), generation](std::error_code error) {
            if (error || generation != self->m_quietGeneration || self->m_finished)
                return;
            std::error_code availableError;
            if (self->m_socket.available(availableError) > 0 && !availableError) {
                // A datagram is waiting to be read; its handler decides.
                return self->ArmQuietTimer();
            }
            self->m_ownRouteQuiet = true;
            self->FinishWhenQuiet();
        });
    }

    void WaitForDatagrams() {
        m_socket.async_wait(udp::socket::wait_read,
                            [self = shared_from_this()](std::error_code error) {
                                if (error || self->m_finished)
                                    return;
                                self->ReadWaiting();
                            });
    }

    void ReadWaiting() {
        while (const auto datagram = ReceiveDatagram(m_socket.native_handle(), m_buffer)) {
            if (m_owner.IsCancelled(m_ticket))
                return Finish(1);
            if (datagram->size <= protocol::kMaxMessage)
                OnDatagram(protocol::ByteSpan(m_buffer.data(), datagram->size), *datagram);
            if (m_finished)
                return;
        }
        WaitForDatagrams();
    }

    void OnDatagram(protocol::ByteSpan message, const ReceivedDatagram& arrival) {
        // Only an answer to a round this pass has sent counts.
        const auto answer = ParseProbeReply(message, m_firstProbeId, m_roundsSent);
        if (!answer)
            return;
        const DiscoveredDevice& device = answer->device;
        const uint32_t round = answer->round;
        const uint64_t key = protocol::ReplyKey(device);
        const auto [heard, isNew] =
            m_heard.try_emplace(key, HeardAnswer{round, arrival.interfaceIndex});
        if (!isNew && (heard->second.round != round ||
                       heard->second.interfaceIndex != arrival.interfaceIndex)) {
            return;
        }
        const bool queued = m_owner.m_reports.Push(m_ticket, device);
        // Counted from the reply, not from its delivery: the callback's pace is not the network's.
        ArmQuietTimer();
        if (!queued) {
            // Not heard, as far as the rounds go: a later one asks for it again.
            if (isNew) {
                m_heard.erase(heard);
                ResumeRounds();
            }
            return;
        }
        if (isNew) {
            m_known.push_back(key);
            m_newSinceRound = true;
            ResumeRounds();
        }
    }

    // How a pass that ends treats the reports it queued and the callback has not had yet.
    enum class Waiting { Deliver, Drop };

    // Only a pass that ran until quiet delivers what is waiting; one cut short by its limit, a
    // stop or a cleanup drops it, so that its Start() returns without waiting on the callback.
    void Finish(int result, Waiting waiting = Waiting::Drop) {
        if (m_finished)
            return;
        m_finished = true;
        std::error_code ignored;
        m_socket.close(ignored);
        m_roundTimer.cancel();
        m_quietTimer.cancel();
        m_limitTimer.cancel();
        if (m_onvif) {
            if (auto reads = m_onvif->Close())
                m_owner.m_retiredReads = std::move(reads);
        }
        m_owner.m_onvifDevices.Replace(std::move(m_onvifReported));
        auto self = shared_from_this();
        m_owner.m_runtime.Forget(this);
        if (m_owner.m_current.get() == this)
            m_owner.m_current.reset();
        if (waiting == Waiting::Drop)
            m_owner.m_reports.DropWaiting();
        m_owner.m_reports.Then([done = std::move(m_done), result] { done(result); });
    }

    Discovery& m_owner;
    uint64_t m_ticket;
    std::vector<Destination> m_destinations;
    std::vector<Destination> m_onvifDestinations;
    OnvifCards m_onvifCards;
    std::function<void(int)> m_done;
    udp::socket m_socket;
    asio::steady_timer m_roundTimer;
    asio::steady_timer m_quietTimer;
    asio::steady_timer m_limitTimer;
    // One byte more than the largest message, so that an oversized datagram never decodes.
    std::array<uint8_t, protocol::kMaxMessage + 1> m_buffer{};
    // Rounds take consecutive probe identifiers from m_firstProbeId on: passes run one at a
    // time, and only the discovery thread draws them.
    uint32_t m_firstProbeId = 0;
    uint32_t m_roundsSent = 0;
    int m_emptyRounds = 0;
    bool m_newSinceRound = false;
    bool m_probing = true;
    std::unordered_map<uint64_t, HeardAnswer> m_heard;
    std::vector<uint64_t> m_known;  // keys of m_heard in the order heard, for the next round
    uint64_t m_quietGeneration = 0;
    bool m_ownRouteQuiet = false;
    std::shared_ptr<OnvifRoute> m_onvif;  // none when the ONVIF route is off
    OnvifDirectory::Entries m_onvifReported;
    bool m_finished = false;
};

Discovery::Discovery(Settings settings, OnvifDirectory& onvifDevices)
    : m_settings(std::move(settings)),
      m_onvifDevices(onvifDevices),
      m_logins(std::make_shared<onvif::LoginMemory>(m_settings.onvif.users)),
      m_nextProbeId(std::random_device{}()),
      m_reports(
          [this](uint64_t ticket, const DiscoveredDevice& device) { Deliver(ticket, device); }) {}

Discovery::~Discovery() {
    Shutdown();
}

void Discovery::SetCallback(ZQ_DISCOVERY_CALLBACK callback, void* user) {
    std::lock_guard lock(m_callbackMutex);
    m_callback = callback;
    m_user = user;
}

void Discovery::Deliver(uint64_t ticket, const DiscoveredDevice& device) {
    ZQ_DISCOVERY_CALLBACK callback;
    void* user;
    {
        // Checked under the lock Stop() takes after cancelling: a report that passes here is
        // the callback "already running" when Stop() returns.
        std::lock_guard lock(m_callbackMutex);
        if (IsCancelled(ticket))
            return;
        callback = m_callback;
        user = m_user;
    }
    if (!callback)
        return;
    // The record is the callback's only for the call; it gets its own copy on this stack.
    const DiscoveredDevice copy = device;
    try {
        callback(&copy, user);
    } catch (...) {
        // A callback written in C++ must not take the delivery thread down with it.
    }
}

int Discovery::Start() {
    const uint64_t ticket = m_nextTicket.fetch_add(1);
    std::lock_guard lock(m_startMutex);
    if (IsCancelled(ticket))
        return 1;
    // The cards are read afresh for every pass: one may have come up or gone since the last.
    const auto interfaces =
        NeedsInterfaces(m_settings.targets) ? SystemInterfaces() : std::vector<InterfaceAddress>{};
    auto destinations = ResolveTargets(m_settings.targets, interfaces);
    auto onvifDestinations =
        m_settings.onvif.enabled
            ? ResolveOnvifTargets(m_settings.targets, interfaces, m_settings.onvif.port)
            : std::vector<Destination>{};
    OnvifCards onvifCards;
    if (m_settings.onvif.enabled && ReachesEveryCard(m_settings.targets)) {
        onvifCards.linkLocal = SystemLinkLocalCards();
        onvifCards.subnets = interfaces;
    }

    return m_runtime.Call<int>(
        0, [this, ticket, destinations = std::move(destinations),
            onvifDestinations = std::move(onvifDestinations),
            onvifCards = std::move(onvifCards)](std::function<void(int)> done) mutable {
            if (IsCancelled(ticket))
                return done(1);
            auto pass = std::make_shared<DiscoveryPass>(*this, ticket, std::move(destinations),
                                                        std::move(onvifDestinations),
                                                        std::move(onvifCards), std::move(done));
            m_current = pass;
            pass->Begin();
        });
}

void Discovery::Stop() {
    const uint64_t below = m_nextTicket.load();
    uint64_t current = m_cancelBelow.load();
    while (current < below && !m_cancelBelow.compare_exchange_weak(current, below)) {
    }
    // Waits out a delivery caught between its cancel check and the callback, so that none can
    // begin for a stopped pass once this returns; the lock is never held during a callback.
    { std::lock_guard settled(m_callbackMutex); }
    m_runtime.Post([this] {
        if (m_current && IsCancelled(m_current->Ticket()))
            m_current->Abort();
    });
}

void Discovery::Shutdown() {
    m_cancelBelow.store(std::numeric_limits<uint64_t>::max());
    m_runtime.Shutdown();
    // Every pass has ended by now and queued the closure its Start() waits on.
    m_reports.Shutdown();
    m_current.reset();
    m_retiredReads.reset();
}

}  // namespace quorlin::netsdk
