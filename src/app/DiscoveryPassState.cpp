#include "DiscoveryPassState.h"

#include <cstring>

DiscoveryPassState::DiscoveryPassState() {
    std::memset(static_cast<void*>(m_slots.data()), 0, sizeof m_slots);
}

void DiscoveryPassState::Begin() {
    // The new generation, not done, before the counts go back to zero: a thread of the previous
    // pass that is inside its completion check right now can then no longer claim this pass.
    m_generationAndDone = (Generation() + 1) << 1;
    m_slotCount = 0;
    m_reportedCount = 0;
    m_expectedCount = 0;
}

const DeviceSlot* DiscoveryPassState::Store(const DiscoveredDevice& report) {
    const int32_t index = m_slotCount.load();
    if (index < 0 || index >= kMaxDeviceSlots)
        return nullptr;
    DeviceSlot& slot = m_slots[static_cast<std::size_t>(index)];
    std::memcpy(&slot.device, &report, sizeof report);
    slot.row = index;
    return &slot;
}

void DiscoveryPassState::Count(const DeviceSlot& slot) {
    m_slotCount.store(slot.row + 1);
    m_reportedCount.fetch_add(1);
}

void DiscoveryPassState::ExpectStored() {
    m_expectedCount = m_slotCount.load();
}

// The done flag shares one word with the generation. Begin resets the counts on the GUI thread,
// without the lock, while an ended thread of the previous pass may be right here; with a plain
// flag that thread could find the new pass's counts equal (both 0), set the new pass's flag, and
// the new pass would never end. The compare-exchange only succeeds for the caller's own pass that
// is not yet done.
bool DiscoveryPassState::ClaimCompletion(uint32_t generation) {
    if (m_reportedCount.load() != m_expectedCount.load())
        return false;
    uint32_t open = generation << 1;
    return m_generationAndDone.compare_exchange_strong(open, open | kDone);
}
