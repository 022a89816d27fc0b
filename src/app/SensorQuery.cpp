// SensorQuery.cpp: the sensor query of one "0262" IP camera: log in (up to three attempts a
// second apart), read the configuration block, label the camera's row by its sensor, log out,
// and run the pass completion check.
//
// A new pass or the close of the window asks the thread to stop (TerminateThread) without
// waiting for it. The thread then ends at its next step: it takes no more logins, reads nothing,
// does not take the dialog's lock and runs no completion check; a login it holds is logged out.
// The layer drops the window sends of a stopped thread, so a label of an ended pass never lands
// in the rows of the next one.
#include <cstring>

#include "DiscoveryHost.h"
#include "DiscoveryThreads.h"
#include "SensorLabelQuery.h"

HANDLE StartSensorQuery(const DeviceSlot& slot, uint32_t generation) {
    SensorQueryStart start{&slot, generation};
    HANDLE thread = CreateThread(nullptr, 0, SensorQueryThread, &start, 0, nullptr);
    if (thread != nullptr)
        start.copied.wait();
    return thread;
}

DWORD SensorQueryThread(LPVOID parameter) {
    auto* start = static_cast<SensorQueryStart*>(parameter);
    // What the query needs, copied while the slot is known to hold this camera.
    DiscoveredDevice device;
    std::memcpy(&device, &start->slot->device, sizeof device);
    const int32_t row = start->slot->row;
    const uint32_t generation = start->generation;
    start->copied.count_down();  // `start` and the slot are not touched from here on

    DiscoveryHost* dlg = g_quorlinDlg.load();
    if (dlg == nullptr)
        return 1;

    RunSensorQuery(device, {.stopRequested = [] { return IsThreadStopRequested(); },
                            .pause = [](uint32_t milliseconds) { Sleep(milliseconds); },
                            .label = [dlg, row](const char* label) { dlg->LabelRow(row, label); }});

    if (IsThreadStopRequested())
        return 1;
    dlg->CheckPassCompletion(generation);
    return 1;
}
