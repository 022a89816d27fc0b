// SdkSession.h: the SDK from Init to Cleanup around one command, its discovery passes and its
// modify requests, with the user:password pairs the program offers ONVIF devices.
#pragma once

#include <mutex>
#include <vector>

#include "Progress.h"
#include "UserPassword.h"
#include "ZQ_NetSDK.h"

namespace quorlin::tools {

class SdkSession {
public:
    explicit SdkSession(Progress& progress);
    ~SdkSession();
    SdkSession(const SdkSession&) = delete;
    SdkSession& operator=(const SdkSession&) = delete;

    // The pairs of a --users-file, offered by every session after this call in place of
    // ZQ_NETSDK_ONVIF_USERS and the site's keyring entry. Without it, a session offers
    // ZQ_NETSDK_ONVIF_USERS when it is set, else the entry of the site folder.
    static void OfferUsers(std::vector<site::UserPassword> pairs);

    // One whole pass: every report, in the order the SDK delivered them.
    std::vector<DiscoveredDevice> Pass();

    // The window's change request: true when the device acknowledged it.
    bool Modify(const DiscoveredDevice& record);

private:
    static void GiveOnvifUsers();
    static void OnReport(const DiscoveredDevice* device, void* self);

    Progress& m_progress;
    std::mutex m_mutex;
    std::vector<DiscoveredDevice> m_reports;  // guarded by m_mutex
};

}  // namespace quorlin::tools
