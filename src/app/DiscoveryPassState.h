// DiscoveryPassState.h: the shared state of one discovery pass, owned by the main dialog: the
// device slots, the slot, reported and expected counts, the pass generation with its done flag,
// and the rule by which exactly one thread of a pass signals its end.
//
// Who writes what: Begin on the GUI thread; Store and Count on the SDK's callback thread (one
// report at a time); ExpectStored on the worker; ClaimCompletion under the dialog's lock, from
// the worker and the sensor query threads. The counts and the generation may be read from any
// thread; a slot only by the sensor query started for it (which copies it before its starter goes
// on) and, once the pass has ended, by anyone. No window, no lock and no thread of its own: the
// dialog takes its lock around ClaimCompletion and sends the message.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "DeviceRecord.h"

class DiscoveryPassState {
public:
    DiscoveryPassState();
    DiscoveryPassState(const DiscoveryPassState&) = delete;
    DiscoveryPassState& operator=(const DiscoveryPassState&) = delete;

    // Reset for a pass: a new generation, not done, and the three counts at 0. Slots keep their
    // contents until reports of the new pass overwrite them.
    void Begin();

    // Store a report: copies it whole into the slot whose index is the slot count and sets that
    // slot's row. Null, with nothing stored, when all slots of the pass are taken: such a report
    // is dropped whole and neither count moves, so the pass still ends once.
    const DeviceSlot* Store(const DiscoveredDevice& report);
    // Counts the slot stored last, once its row has been added: the slot count first, then the
    // reported count, the order the completion check relies on.
    void Count(const DeviceSlot& slot);

    // The worker, once its discovery call has returned: the expected count becomes the slot count.
    void ExpectStored();

    // The completion rule, run under the dialog's lock: true for exactly one caller per pass, the
    // first one of the current pass `generation` to find the reported count equal to the expected
    // count. A caller of an ended pass never gets true, even when the counts it sees are the new
    // pass's (both 0 right after Begin).
    bool ClaimCompletion(uint32_t generation);

    uint32_t Generation() const { return m_generationAndDone.load() >> 1; }
    bool IsDone() const { return (m_generationAndDone.load() & kDone) != 0; }
    int32_t SlotCount() const { return m_slotCount.load(); }
    int32_t ReportedCount() const { return m_reportedCount.load(); }
    int32_t ExpectedCount() const { return m_expectedCount.load(); }
    const DeviceSlot& Slot(int index) const { return m_slots[static_cast<std::size_t>(index)]; }

private:
    static constexpr uint32_t kDone = 1;

    std::array<DeviceSlot, kMaxDeviceSlots> m_slots;
    std::atomic<int32_t> m_slotCount{0};
    std::atomic<int32_t> m_reportedCount{0};
    std::atomic<int32_t> m_expectedCount{0};
    // The done flag and the pass generation in one word: generation * 2, plus kDone once the
    // pass's end has been claimed (see ClaimCompletion).
    std::atomic<uint32_t> m_generationAndDone{0};
};
