// DiscoveryCallback.cpp: what happens to each device report of a pass. Runs on the SDK's
// delivery thread, one report at a time, while the worker is inside the SDK's discovery call.
#include <string>

#include "DeviceLabel.h"
#include "DiscoveryHost.h"
#include "DiscoveryThreads.h"

namespace {

struct TypeStep {
    DeviceType type;
    bool sensorQuery;
};

// In this order for every report, each with its own check-box query.
constexpr TypeStep kTypeSteps[] = {
    {DeviceType::IPC, true},
    {DeviceType::DVR, false},
    {DeviceType::DEC, false},
    {DeviceType::NVR, false},
};

void AcceptReport(DiscoveryHost& dlg, const DiscoveredDevice& report, bool sensorQuery) {
    // All slots of the pass taken: the report is dropped whole (no document entry, no row), as
    // if its type had not been ticked.
    const DeviceSlot* stored = dlg.Pass().Store(report);
    if (stored == nullptr)
        return;
    const DeviceSlot& slot = *stored;

    dlg.AppendDeviceNode(report);

    if (sensorQuery && IsLabelledBySensor(report)) {
        dlg.AddDeviceRow(slot, "");
        // Counted before its query starts: a query that ends at once runs the completion check
        // while the worker's expected count is still 0, and had the first report of a pass not
        // been counted yet, both counts would be 0 and the check would end the pass at its
        // first camera.
        dlg.Pass().Count(slot);
        dlg.KeepSensorThread(slot.row, StartSensorQuery(slot, dlg.Pass().Generation()));
        return;
    }
    dlg.AddDeviceRow(slot, NamedLabel(report, dlg.Names()).c_str());
    dlg.Pass().Count(slot);
}

}  // namespace

void DiscoveryCallback(const DiscoveredDevice* report, void* dialog) {
    if (report == nullptr || dialog == nullptr)
        return;
    auto& dlg = *static_cast<DiscoveryHost*>(dialog);
    const DeviceType type = DeviceTypeOf(*report);
    for (const TypeStep& step : kTypeSteps) {
        const bool ticked = dlg.IsTypeTicked(step.type);
        if (ticked && type == step.type)
            AcceptReport(dlg, *report, step.sensorQuery);
    }
}
