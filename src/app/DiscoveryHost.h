// DiscoveryHost.h: what the threads of a discovery pass and the SDK's discovery callback need of
// the main dialog, and nothing more. The dialog is their host; they know no other part of it.
#pragma once

#include <atomic>
#include <cstdint>

#include "DeviceRecord.h"
#include "DiscoveryPassState.h"
#include "NameTable.h"
#include "Threads.h"

class DiscoveryHost {
public:
    // The control thread's loop: the run flag and the two requests "Discovery" raises.
    virtual bool IsRunFlagSet() const = 0;
    virtual bool IsRestartRequested() const = 0;
    virtual bool IsStopRequested() const = 0;
    virtual void ClearRestartRequest() = 0;
    virtual void ClearStopRequest() = 0;
    // The worker of the latest pass; empty when there is none. Written by the control thread only.
    virtual HANDLE& WorkerThread() = 0;

    // A new pass's document and its emptied device list (control thread).
    virtual void ResetDiscoveryDocument() = 0;
    virtual void DeleteAllDeviceRows() = 0;

    // The pass's slots and counters, and the check that signals its end once.
    virtual DiscoveryPassState& Pass() = 0;
    virtual void CheckPassCompletion(uint32_t generation) = 0;
    // Makes the document's file durable (worker, once its pass has ended).
    virtual void SyncDiscoveryFile() = 0;

    // The callback's steps: the type's check box, the document, the row and its name, and the
    // handle of a camera's sensor query.
    virtual bool IsTypeTicked(DeviceType type) const = 0;
    virtual void AppendDeviceNode(const DiscoveredDevice& report) = 0;
    virtual void AddDeviceRow(const DeviceSlot& slot, const char* column1) = 0;
    virtual const NameTable& Names() const = 0;
    virtual void KeepSensorThread(int index, HANDLE thread) = 0;

    // A sensor query's label in column 1 of `row`, written under the dialog's lock.
    virtual void LabelRow(int row, const char* label) = 0;

protected:
    ~DiscoveryHost() = default;
};

// The main dialog, for the worker and the sensor query threads, which reach it without a
// parameter; set once the window has opened, never cleared.
extern std::atomic<DiscoveryHost*> g_quorlinDlg;
