// PassHost.cpp: the main dialog as the host of a pass's threads: what they may reach of it, and
// the pass completion check they run.
#include "QuorlinDlg.h"

namespace {

constexpr int kSensorLabelColumn = 1;

}  // namespace

bool CQuorlinDlg::IsRunFlagSet() const {
    return m_runFlag != 0;
}

bool CQuorlinDlg::IsRestartRequested() const {
    return m_restartRequest != 0;
}

bool CQuorlinDlg::IsStopRequested() const {
    return m_stopRequest != 0;
}

void CQuorlinDlg::ClearRestartRequest() {
    m_restartRequest = 0;
}

void CQuorlinDlg::ClearStopRequest() {
    m_stopRequest = 0;
}

HANDLE& CQuorlinDlg::WorkerThread() {
    return m_workerThread;
}

void CQuorlinDlg::DeleteAllDeviceRows() {
    m_deviceList.DeleteAllItems();
}

DiscoveryPassState& CQuorlinDlg::Pass() {
    return m_pass;
}

// Exactly one WM_DISCOVERY_DONE per pass, and only from one of that pass's threads (see
// DiscoveryPassState::ClaimCompletion). It is sent, and waited for, inside the lock.
void CQuorlinDlg::CheckPassCompletion(uint32_t generation) {
    EnterCriticalSection(&m_lock);
    if (m_pass.ClaimCompletion(generation))
        SendMessage(WM_DISCOVERY_DONE, 0, 0);
    LeaveCriticalSection(&m_lock);
}

void CQuorlinDlg::SyncDiscoveryFile() {
    m_discoveryDocument.SyncFile();
}

bool CQuorlinDlg::IsTypeTicked(DeviceType type) const {
    const CButton* box = nullptr;
    switch (type) {
        case DeviceType::IPC:
            box = &m_checkIPC;
            break;
        case DeviceType::DVR:
            box = &m_checkDVR;
            break;
        case DeviceType::DEC:
            box = &m_checkDEC;
            break;
        case DeviceType::NVR:
            box = &m_checkNVR;
            break;
        case DeviceType::Unknown:
            return false;
    }
    return box->GetCheck() != 0;
}

void CQuorlinDlg::AppendDeviceNode(const DiscoveredDevice& report) {
    AppendDeviceNode(report, this);
}

const NameTable& CQuorlinDlg::Names() const {
    return m_nameTable;
}

void CQuorlinDlg::KeepSensorThread(int index, HANDLE thread) {
    m_sensorThreads[index] = thread;
}

void CQuorlinDlg::LabelRow(int row, const char* label) {
    EnterCriticalSection(&m_lock);
    m_deviceList.SetItemText(row, kSensorLabelColumn, label);
    LeaveCriticalSection(&m_lock);
}
