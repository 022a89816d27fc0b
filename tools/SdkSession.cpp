#include "SdkSession.h"

#include <string>
#include <utility>

namespace quorlin::scan {

SdkSession::SdkSession(Progress& progress) : m_progress(progress) {
    ZQ_NET_DVR_Init();
    ZQ_NET_DVR_SetDiscoveryCallBack(&SdkSession::OnReport, this);
}

SdkSession::~SdkSession() {
    ZQ_NET_DVR_Cleanup();
}

void SdkSession::OnReport(const DiscoveredDevice* device, void* self) {
    auto& session = *static_cast<SdkSession*>(self);
    if (device == nullptr)
        return;
    std::size_t count = 0;
    {
        std::lock_guard lock(session.m_mutex);
        session.m_reports.push_back(*device);
        count = session.m_reports.size();
    }
    session.m_progress.Show(std::string("discovery: ") + std::to_string(count) + " found");
}

std::vector<DiscoveredDevice> SdkSession::Pass() {
    m_progress.Show("discovery: looking");
    ZQ_NET_DVR_StartDiscoveryIPC();
    m_progress.Clear();
    std::lock_guard lock(m_mutex);
    return std::exchange(m_reports, {});
}

bool SdkSession::Modify(const DiscoveredDevice& record) {
    return ZQ_NET_DVR_ModifyIPC(&record) != 0;
}

}  // namespace quorlin::scan
