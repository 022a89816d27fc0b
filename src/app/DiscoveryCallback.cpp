// DiscoveryCallback.cpp: what happens to each device report of a pass. Runs on the SDK's
// delivery thread, one report at a time, while the worker is inside the SDK's discovery call.
#include <string>

#include "DeviceLabel.h"
#include "DiscoveryThreads.h"
#include "QuorlinDlg.h"

namespace {

struct TypeStep {
    CButton CQuorlinDlg::*box;
    DeviceType type;
    bool sensorQuery;
};

// In this order for every report, each with its own check-box query.
constexpr TypeStep kTypeSteps[] = {
    {&CQuorlinDlg::m_checkIPC, DeviceType::IPC, true},
    {&CQuorlinDlg::m_checkDVR, DeviceType::DVR, false},
    {&CQuorlinDlg::m_checkDEC, DeviceType::DEC, false},
    {&CQuorlinDlg::m_checkNVR, DeviceType::NVR, false},
};

void AcceptReport(CQuorlinDlg& dlg, const DiscoveredDevice& report, bool sensorQuery) {
    // All slots of the pass taken: the report is dropped whole (no document entry, no row), as
    // if its type had not been ticked.
    const DeviceSlot* stored = dlg.m_pass.Store(report);
    if (stored == nullptr)
        return;
    const DeviceSlot& slot = *stored;

    CQuorlinDlg::AppendDeviceNode(report, &dlg);

    if (sensorQuery && IsLabelledBySensor(report)) {
        dlg.AddDeviceRow(slot, "");
        // Counted before its query starts: a query that ends at once runs the completion check
        // while the worker's expected count is still 0, and had the first report of a pass not
        // been counted yet, both counts would be 0 and the check would end the pass at its
        // first camera.
        dlg.m_pass.Count(slot);
        dlg.m_sensorThreads[slot.row] = StartSensorQuery(slot, dlg.m_pass.Generation());
        return;
    }
    dlg.AddDeviceRow(slot, NamedLabel(report, dlg.m_nameTable).c_str());
    dlg.m_pass.Count(slot);
}

}  // namespace

void DiscoveryCallback(const DiscoveredDevice* report, void* dialog) {
    if (report == nullptr || dialog == nullptr)
        return;
    auto& dlg = *static_cast<CQuorlinDlg*>(dialog);
    const DeviceType type = DeviceTypeOf(*report);
    for (const TypeStep& step : kTypeSteps) {
        const bool ticked = (dlg.*step.box).GetCheck() != 0;
        if (ticked && type == step.type)
            AcceptReport(dlg, *report, step.sensorQuery);
    }
}
