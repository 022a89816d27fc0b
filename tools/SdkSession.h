// SdkSession.h: the SDK from Init to Cleanup around one command, its discovery passes and its
// modify requests.
#pragma once

#include <mutex>
#include <vector>

#include "Progress.h"
#include "ZQ_NetSDK.h"

namespace quorlin::scan {

class SdkSession {
public:
    explicit SdkSession(Progress& progress);
    ~SdkSession();
    SdkSession(const SdkSession&) = delete;
    SdkSession& operator=(const SdkSession&) = delete;

    // One whole pass: every report, in the order the SDK delivered them.
    std::vector<DiscoveredDevice> Pass();

    // The window's change request: true when the device acknowledged it.
    bool Modify(const DiscoveredDevice& record);

private:
    static void OnReport(const DiscoveredDevice* device, void* self);

    Progress& m_progress;
    std::mutex m_mutex;
    std::vector<DiscoveredDevice> m_reports;  // guarded by m_mutex
};

}  // namespace quorlin::scan
