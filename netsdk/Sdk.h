// Sdk.h: one initialised instance of the SDK: its settings, its I/O thread, discovery and the
// login sessions. The C entry points hold one of these between Init and Cleanup.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Discovery.h"
#include "HelloWatch.h"
#include "IoRuntime.h"
#include "OnvifDirectory.h"
#include "Session.h"
#include "Settings.h"
#include "ZQ_NetSDK.h"

namespace quorlin::netsdk {

class Sdk {
public:
    explicit Sdk(Settings settings);
    ~Sdk();
    Sdk(const Sdk&) = delete;
    Sdk& operator=(const Sdk&) = delete;

    // Ends every pending call and joins every SDK thread.
    void Shutdown();

    void SetDiscoveryCallback(ZQ_DISCOVERY_CALLBACK callback, void* user) {
        m_discovery.SetCallback(callback, user);
    }
    int StartDiscovery() { return m_discovery.Start(); }
    void StopDiscovery() { m_discovery.Stop(); }

    int32_t Login(const char* address, uint16_t port, const char* user, const char* password,
                  void* loginInfo);
    int GetConfig(int32_t login, uint32_t command, int32_t channel, void* buffer, uint32_t size,
                  uint32_t* returned);
    int Logout(int32_t login);
    int Modify(const DiscoveredDevice& device);

    // Replaces the users and passwords offered to ONVIF devices from the next read on; 0 when an
    // entry is not one a record can report (an empty user, a text that fills its field).
    int SetOnvifUsers(const ZQ_OnvifUser* users, uint32_t count);
    // How the last pass's read of `device` went: one of the ZQ_ONVIF_… values.
    int OnvifState(const DiscoveredDevice& device) const;

    // Starts listening for devices' Hello, once; 1 when listening.
    int WatchOnvifHello();
    // Writes the service host of the next Hello heard into `address` (16 bytes, terminated);
    // 0 when none comes within `waitMs`, without a watch, or at shutdown.
    int WaitOnvifHello(char* address, uint32_t waitMs);
    // 1 when the last pass read `device` through a service at `address` (dotted IPv4).
    int IsOnvifServedAt(const DiscoveredDevice& device, const char* address) const;

private:
    // Sends `request` on `session` and gives back the reply's bytes, or nothing on failure.
    std::optional<protocol::Bytes> Exchange(const std::shared_ptr<Session>& session,
                                            protocol::Bytes request);
    void CloseSession(const std::shared_ptr<Session>& session);

    // Changes an ONVIF device through its device service, on the caller's thread.
    int ModifyOnvif(const OnvifDirectory::Entry& entry, const DiscoveredDevice& device);

    const Settings m_settings;
    std::atomic<bool> m_closing{false};  // cuts ONVIF calls in flight short
    IoRuntime m_io;                      // sessions and modify requests
    OnvifDirectory m_onvifDevices;       // the ONVIF devices of the last pass
    Discovery m_discovery;
    SessionTable m_sessions;  // destroyed before m_io, whose context the sockets belong to
    std::atomic<uint32_t> m_nextModifyId;
    std::mutex m_helloMutex;
    std::shared_ptr<HelloWatch> m_helloWatch;  // guarded by m_helloMutex; its socket is m_io's
};

}  // namespace quorlin::netsdk
