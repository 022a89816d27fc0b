// DiscoveryControl.cpp: the discovery control thread, which serves the requests of "Discovery",
// and the worker that makes the SDK's discovery call of one pass.
#include "DiscoveryHost.h"
#include "DiscoveryThreads.h"

namespace {

constexpr DWORD kControlCycleMilliseconds = 40;

// Stops the SDK's discovery and reaps the worker of the latest pass, if there is one.
void StopDiscoveryAndReapWorker(DiscoveryHost& dlg) {
    ZQ_NET_DVR_StopDiscoveryIPC();
    HANDLE& worker = dlg.WorkerThread();
    if (worker != nullptr) {
        // A stop only ends the discovery calls made before it. A worker that had not yet made
        // its call (just started when the window closes) would run its whole pass and hold up
        // the close, so the stop is made again until the worker has ended.
        while (WaitForSingleObject(worker, kControlCycleMilliseconds) == WAIT_TIMEOUT)
            ZQ_NET_DVR_StopDiscoveryIPC();
        CloseHandle(worker);
        worker = nullptr;
    }
}

}  // namespace

DWORD DiscoveryControlThread(LPVOID dialog) {
    auto& dlg = *static_cast<DiscoveryHost*>(dialog);
    if (!dlg.IsRunFlagSet())
        return 0;
    do {
        // The stop request is served before the restart request, so one press of "Discovery"
        // ends the previous pass and starts the next within one cycle. A press writes the stop
        // request before the restart request; the restart request is read first, so a restart
        // seen in this cycle always comes with its stop. Read the other way round, a press
        // landing between the two reads would start the new pass here and have its stop served
        // in the next cycle, cutting that new pass short.
        const bool restart = dlg.IsRestartRequested();
        if (dlg.IsStopRequested()) {
            StopDiscoveryAndReapWorker(dlg);
            dlg.ClearStopRequest();
        }
        if (restart) {
            dlg.ResetDiscoveryDocument();
            dlg.DeleteAllDeviceRows();
            dlg.WorkerThread() = CreateThread(nullptr, 0, DiscoveryWorkerThread, &dlg, 0, nullptr);
            dlg.ClearRestartRequest();
        }
        Sleep(kControlCycleMilliseconds);
    } while (dlg.IsRunFlagSet() && !IsThreadStopRequested());

    // The window is closing. A pass that still runs is stopped here rather than left to run to
    // its end, so the close sequence, which waits for this thread and then for the worker, ends
    // promptly.
    if (dlg.WorkerThread() != nullptr)
        StopDiscoveryAndReapWorker(dlg);
    return 0;
}

DWORD DiscoveryWorkerThread(LPVOID) {
    DiscoveryHost& dlg = *g_quorlinDlg.load();
    const uint32_t generation = dlg.Pass().Generation();

    ZQ_NET_DVR_StopDiscoveryIPC();
    ZQ_NET_DVR_StartDiscoveryIPC();

    // Every report of the pass has been delivered by now (the callback raises the slot count
    // before the reported count), so the two counts the check compares are equal.
    dlg.Pass().ExpectStored();
    dlg.CheckPassCompletion(generation);

    // The saves during the pass keep the file whole; this one sync keeps it after a power cut.
    // It comes after the end of the pass is signalled, so the controls never wait on the disk,
    // and a pass cut short by a press or the close is left to the kernel's writeback: on a busy
    // disk a sync takes hundreds of milliseconds, and the close waits for this thread.
    if (!dlg.IsStopRequested() && !IsThreadStopRequested())
        dlg.SyncDiscoveryFile();
    return 0;
}
