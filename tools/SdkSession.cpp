#include "SdkSession.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "SiteNames.h"
#include "SitePasswords.h"

namespace quorlin::tools {

namespace {

// Set once by main, before any session, from the command line.
std::optional<std::vector<site::UserPassword>>& UsersFromFile() {
    static std::optional<std::vector<site::UserPassword>> pairs;
    return pairs;
}

}  // namespace

void SdkSession::OfferUsers(std::vector<site::UserPassword> pairs) {
    UsersFromFile() = std::move(pairs);
}

// A file named on the command line is the user's choice for this run; the variable is a script's
// or a test's; the keyring entry is the site's standing list. Where no Secret Service answers,
// the list offers anonymous only, and a camera that needs a password is diagnosed so.
void SdkSession::GiveOnvifUsers() {
    std::vector<site::UserPassword> pairs;
    if (UsersFromFile()) {
        pairs = *UsersFromFile();
    } else if (std::getenv("ZQ_NETSDK_ONVIF_USERS") != nullptr) {
        return;
    } else {
        site::SitePasswords site(SiteFolder());
        if (site.Load() != site::Keeping::Keyring || site.Pairs().empty())
            return;
        pairs = site.Pairs();
    }
    const std::vector<ZQ_OnvifUser> users = site::SdkUsers(pairs);
    ZQ_NET_DVR_SetOnvifUsers(users.data(), static_cast<uint32_t>(users.size()));
}

SdkSession::SdkSession(Progress& progress) : m_progress(progress) {
    ZQ_NET_DVR_Init();
    GiveOnvifUsers();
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

}  // namespace quorlin::tools
