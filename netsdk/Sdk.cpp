/*
 * The SDK's calls run on the caller's thread, which hands each socket step to the I/O runtime
 * through m_io.Call, giving it a default value and a function that reports its result through
 * `done`. A login connects a Session and exchanges a login request; only an Ok reply registers the
 * session for a handle. Config and logout look the handle up and hold the session's call mutex, so
 * that request ids and replies stay paired. Modify and the ONVIF queries consult the directory of
 * devices from the last discovery pass.
 */
#include "Sdk.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "DeviceClient.h"
#include "Ipv4.h"
#include "ModifySender.h"
#include "Replies.h"

namespace quorlin::netsdk {

Sdk::Sdk(Settings settings)
    : m_settings(std::move(settings)),
      m_discovery(m_settings, m_onvifDevices),
      m_nextModifyId(std::random_device{}()) {}

Sdk::~Sdk() {
    Shutdown();
}

void Sdk::Shutdown() {
    // Set first, so that ONVIF calls given &m_closing can stop while the rest shuts down.
    m_closing = true;
    m_discovery.Shutdown();
    m_io.Shutdown();
    m_sessions.Clear();
}

std::optional<protocol::Bytes> Sdk::Exchange(const std::shared_ptr<Session>& session,
                                             protocol::Bytes request) {
    return m_io.Call<std::optional<protocol::Bytes>>(
        std::nullopt, [session, request = std::move(request)](
                          std::function<void(std::optional<protocol::Bytes>)> done) mutable {
            session->Exchange(std::move(request),
                              [done](std::error_code error, protocol::Bytes reply) {
                                  // Any error gives nullopt, so callers see it the same way as a
                                  // missing reply.
                                  if (error)
                                      return done(std::nullopt);
                                  done(std::move(reply));
                              });
        });
}

void Sdk::CloseSession(const std::shared_ptr<Session>& session) {
    // The lambda's copy keeps the session alive until the I/O thread closes it.
    m_io.Post([session] { session->Close(); });
}

int32_t Sdk::Login(const char* address, uint16_t port, const char* user, const char* password,
                   void* loginInfo) {
    if (!address || port == 0)
        return -1;
    // The address is the first field of a device record: read it within its 16 bytes.
    const auto ip = ParseIpv4(std::string_view(address, strnlen(address, sizeof(NetInterface::IP))),
                              Ipv4Digits::UpToThree);
    if (!ip)
        return -1;

    protocol::Credentials credentials;
    CopyTextField(credentials.user, user);
    CopyTextField(credentials.password, password);

    auto session = std::make_shared<Session>(m_io, m_settings.timeout);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(*ip), port);
    const bool connected =
        m_io.Call<bool>(false, [this, session, endpoint](std::function<void(bool)> done) {
            m_io.Track(session);
            session->Connect(endpoint, [done](std::error_code error) { done(!error); });
        });
    // A failed connect still closes the session, which m_io is already tracking.
    if (!connected) {
        CloseSession(session);
        return -1;
    }

    const uint32_t requestId = session->NextRequestId();
    const auto bytes = Exchange(session, protocol::EncodeLoginRequest(requestId, credentials));
    // A reply whose sequence number does not match requestId counts as a failed login.
    const auto reply = bytes ? ParseLoginReply(*bytes, requestId) : std::nullopt;
    if (!reply || reply->status != protocol::Status::Ok) {
        CloseSession(session);
        return -1;
    }
    const int32_t handle = m_sessions.Add(session);
    // The table can refuse with a negative handle; the session is then closed so that nothing is
    // left open.
    if (handle < 0) {
        CloseSession(session);
        return -1;
    }
    if (loginInfo)
        std::memcpy(loginInfo, reply->info.data(), reply->info.size());
    return handle;
}

int Sdk::GetConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                   uint32_t* returned) {
    // Zeroed first, so that every failing return leaves it at 0.
    if (returned)
        *returned = 0;
    const auto session = m_sessions.Find(login);
    if (!session || !buffer || size < sizeof(ZQ_ConfigBlock))
        return 0;

    // Held across taking the id and the exchange, so that two calls on one login cannot interleave
    // their requests and read each other's replies.
    std::lock_guard lock(session->CallMutex());
    const uint32_t requestId = session->NextRequestId();
    const auto bytes = Exchange(session, protocol::EncodeConfigRequest(
                                             requestId, protocol::ConfigRequest{command, channel}));
    const auto reply = bytes ? ParseConfigReply(*bytes, requestId) : std::nullopt;
    if (bytes && !reply) {
        // A whole message that is not the answer: the connection is out of step for good.
        CloseSession(session);
        return 0;
    }
    // No bytes at all keeps the session, as does a reply with a bad status or a buffer too small.
    if (!reply || !CopyConfigBlock(*reply, buffer, size))
        return 0;
    if (returned)
        *returned = sizeof(ZQ_ConfigBlock);
    return 1;
}

int Sdk::Logout(int32_t login) {
    // Removed from the table first, so the handle is gone whatever the device answers; the session
    // is closed either way.
    const auto session = m_sessions.Remove(login);
    if (!session)
        return 0;

    std::lock_guard lock(session->CallMutex());
    const uint32_t requestId = session->NextRequestId();
    const auto bytes = Exchange(session, protocol::EncodeLogoutRequest(requestId));
    const auto status = bytes ? ParseLogoutReply(*bytes, requestId) : std::nullopt;
    CloseSession(session);
    // An empty optional compares unequal to Ok, so a missing reply gives 0.
    return status == protocol::Status::Ok ? 1 : 0;
}

int Sdk::Modify(const DiscoveredDevice& device) {
    // A device the last pass found over ONVIF is changed the way it was found; any other device
    // takes our own protocol's route.
    if (const auto entry = m_onvifDevices.Find(device))
        return ModifyOnvif(*entry, device);
    // The targets are resolved on every call, and each request takes the next id.
    return SendModify(m_io, ResolveTargetsNow(m_settings.targets), device,
                      m_nextModifyId.fetch_add(1), m_settings.timeout);
}

int Sdk::ModifyOnvif(const OnvifDirectory::Entry& entry, const DiscoveredDevice& device) {
    // Once Shutdown has begun, no ONVIF call is started.
    if (m_closing)
        return 0;
    // A service on another host than the one that answered gets nothing, and a device that
    // refused every login is not sent the same refusal again without a password of its own.
    if (entry.state == onvif::ReadState::ServiceElsewhere)
        return 0;
    if (entry.state == onvif::ReadState::NeedsPassword &&
        strnlen(device.User.U, sizeof device.User.U) == 0)
        return 0;
    return onvif::SendModify(entry.xaddr, device, onvif::CallLimits{m_settings.timeout, &m_closing})
               ? 1
               : 0;
}

int Sdk::SetOnvifUsers(const ZQ_OnvifUser* users, uint32_t count) {
    // More than the maximum, or a count with no array, is refused before anything changes.
    if (count > ZQ_ONVIF_MAX_USERS || (count > 0 && !users))
        return 0;
    std::vector<onvif::Credentials> pairs;
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t userLength = strnlen(users[i].U, sizeof users[i].U);
        const std::size_t passwordLength = strnlen(users[i].P, sizeof users[i].P);
        // Only what a record can report back whole, so that its user and password are the ones
        // that worked.
        if (userLength == 0 || userLength == sizeof users[i].U ||
            passwordLength == sizeof users[i].P)
            return 0;
        onvif::Credentials pair{std::string(users[i].U, userLength),
                                std::string(users[i].P, passwordLength)};
        // Duplicates are dropped, keeping the first. A bad entry returns before SetPairs, so the
        // earlier pairs stay.
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(std::move(pair));
    }
    m_discovery.Logins().SetPairs(std::move(pairs));
    return 1;
}

int Sdk::OnvifState(const DiscoveredDevice& device) const {
    const auto entry = m_onvifDevices.Find(device);
    if (!entry)
        return ZQ_ONVIF_NONE;
    switch (entry->state) {
        case onvif::ReadState::Read:
            return ZQ_ONVIF_READ;
        case onvif::ReadState::NeedsPassword:
            return ZQ_ONVIF_NEEDS_PASSWORD;
        case onvif::ReadState::NoAnswer:
            return ZQ_ONVIF_NO_ANSWER;
        case onvif::ReadState::ServiceElsewhere:
            return ZQ_ONVIF_XADDR_ELSEWHERE;
    }
    // Reached for a state value outside the listed cases.
    return ZQ_ONVIF_NONE;
}

int Sdk::WatchOnvifHello() {
    std::lock_guard lock(m_helloMutex);
    // Opened at most once under the mutex; a failed Open leaves it null, so a later call tries
    // again.
    if (!m_helloWatch && !m_closing)
        m_helloWatch = HelloWatch::Open(m_io, m_settings);
    return m_helloWatch ? 1 : 0;
}

int Sdk::WaitOnvifHello(char* address, uint32_t waitMs) {
    std::shared_ptr<HelloWatch> watch;
    {
        std::lock_guard lock(m_helloMutex);
        // Copied out so that Next can wait without holding m_helloMutex.
        watch = m_helloWatch;
    }
    if (!watch)
        return 0;
    const auto host = watch->Next(Milliseconds(waitMs));
    if (!host)
        return 0;
    if (address) {
        // At most 15 characters, so the terminator lands within the 16 bytes; a longer host is cut
        // short.
        const std::size_t length = std::min(host->size(), std::size_t{15});
        std::memcpy(address, host->data(), length);
        address[length] = '\0';
    }
    return 1;
}

int Sdk::IsOnvifServedAt(const DiscoveredDevice& device, const char* address) const {
    const auto entry = m_onvifDevices.Find(device);
    // Only a device whose read succeeded can match.
    if (!entry || entry->state != onvif::ReadState::Read || !address)
        return 0;
    const auto wanted =
        ParseIpv4(std::string_view(address, strnlen(address, 16)), Ipv4Digits::UpToThree);
    // Both sides are compared as parsed addresses, not as text; a service host that does not parse
    // never equals a parsed address.
    return wanted && ParseIpv4(entry->xaddr.host, Ipv4Digits::UpToThree) == wanted ? 1 : 0;
}

}  // namespace quorlin::netsdk
