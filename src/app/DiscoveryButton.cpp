// DiscoveryButton.cpp: "Discovery": the pass state reset, the previous pass's sensor queries
// ended, and the stop and restart requests the control thread serves.
#include <algorithm>
#include <chrono>

#include "QuorlinDlg.h"

void CQuorlinDlg::OnDiscovery() {
    EnableControls(FALSE);

    m_pass.Begin();

    EndSensorThreads();

    m_stopRequest = 1;
    m_restartRequest = 1;
}

void CQuorlinDlg::EndSensorThreads() {
    for (HANDLE& sensorThread : m_sensorThreads) {
        if (sensorThread == nullptr)
            continue;
        TerminateThread(sensorThread, 0);
        // The thread may still be inside an SDK call; its handle is kept until it has left, so
        // the close sequence can make sure it is gone before the lock and the dialog are.
        m_endedSensorThreads.push_back(sensorThread);
        sensorThread = nullptr;
    }
    ReleaseEndedSensorThreads(0);
}

void CQuorlinDlg::ReleaseEndedSensorThreads(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto ended = [&](HANDLE thread) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero()));
        if (WaitForSingleObject(thread, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0)
            return false;
        CloseHandle(thread);
        return true;
    };
    std::erase_if(m_endedSensorThreads, ended);
}
