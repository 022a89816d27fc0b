// The state of one discovery pass on its own, without a window: when a pass ends and by whom, the
// generation that keeps an ended pass's threads from ending the next one, the report that finds
// every slot taken, and a slot reused by the next pass while a query of the previous one still
// works from its copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceRecord.h"
#include "DiscoveryPassState.h"

namespace {

DiscoveredDevice Report(const char* serial) {
    DiscoveredDevice device{};
    SetFieldText(device.SN, serial);
    SetFieldText(device.Model, "IPC-HX1100");
    return device;
}

// What the callback does for one accepted report: store it, then count it.
const DeviceSlot* StoreAndCount(DiscoveryPassState& pass, const char* serial) {
    const DeviceSlot* slot = pass.Store(Report(serial));
    if (slot != nullptr)
        pass.Count(*slot);
    return slot;
}

enum class Op {
    Begin,          // "Discovery" pressed
    Report,         // the callback accepts a report
    ExpectStored,   // the worker's discovery call has returned
    ClaimCurrent,   // a completion check of the current pass
    ClaimPrevious,  // a completion check of the pass before it
};

struct Step {
    Op op;
    bool claims = false;  // for the two Claim steps: whether this check ends the pass
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    bool doneAtEnd;
};

TEST(DiscoveryPassState, TheCompletionCheckEndsEachPassOnceAndOnlyForItsOwnThreads) {
    using enum Op;
    const Case cases[] = {
        {"a pass that stored nothing ends at the worker's check",
         {{Begin}, {ExpectStored}, {ClaimCurrent, true}},
         true},
        {"the worker ends a pass of stored reports",
         {{Begin}, {Report}, {Report}, {ExpectStored}, {ClaimCurrent, true}},
         true},
        {"a sensor query that ends before the worker's call returns ends nothing",
         {{Begin}, {Report}, {ClaimCurrent, false}, {Report}, {ClaimCurrent, false}},
         false},
        {"after the worker's end, later sensor queries find the pass done",
         {{Begin},
          {Report},
          {ExpectStored},
          {ClaimCurrent, true},
          {ClaimCurrent, false},
          {ClaimCurrent, false}},
         true},
        {"a check of an ended pass finds the new pass's zero counts equal and still ends nothing",
         {{Begin}, {Report}, {Begin}, {ClaimPrevious, false}},
         false},
        {"an ended pass that was never signalled cannot be ended late",
         {{Begin}, {Report}, {ExpectStored}, {Begin}, {ClaimPrevious, false}},
         false},
        {"the next pass ends by its own worker after a stale check",
         {{Begin},
          {Report},
          {ExpectStored},
          {ClaimCurrent, true},
          {Begin},
          {Report},
          {ClaimPrevious, false},
          {ExpectStored},
          {ClaimPrevious, false},
          {ClaimCurrent, true}},
         true},
        {"a report stored after the worker took its count holds the check back",
         {{Begin}, {Report}, {ExpectStored}, {Report}, {ClaimCurrent, false}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscoveryPassState pass;
        int reports = 0;
        for (std::size_t n = 0; n < c.steps.size(); ++n) {
            const Step& step = c.steps[n];
            SCOPED_TRACE("step " + std::to_string(n));
            switch (step.op) {
                case Begin:
                    pass.Begin();
                    break;
                case Report:
                    ASSERT_NE(StoreAndCount(pass, ("SN" + std::to_string(reports++)).c_str()),
                              nullptr);
                    break;
                case ExpectStored:
                    pass.ExpectStored();
                    break;
                case ClaimCurrent:
                    EXPECT_EQ(pass.ClaimCompletion(pass.Generation()), step.claims);
                    break;
                case ClaimPrevious:
                    EXPECT_EQ(pass.ClaimCompletion(pass.Generation() - 1), step.claims);
                    break;
            }
        }
        EXPECT_EQ(pass.IsDone(), c.doneAtEnd);
    }
}

TEST(DiscoveryPassState, EachPassStartsWithANewGenerationNotDoneAndZeroCounts) {
    DiscoveryPassState pass;
    EXPECT_EQ(pass.Generation(), 0u);
    EXPECT_FALSE(pass.IsDone());
    EXPECT_EQ(pass.SlotCount(), 0);
    EXPECT_EQ(pass.Slot(kMaxDeviceSlots - 1).row, 0);

    for (uint32_t generation = 1; generation <= 3; ++generation) {
        pass.Begin();
        EXPECT_EQ(pass.Generation(), generation);
        EXPECT_FALSE(pass.IsDone());
        EXPECT_EQ(pass.SlotCount(), 0);
        EXPECT_EQ(pass.ReportedCount(), 0);
        EXPECT_EQ(pass.ExpectedCount(), 0);
        // The previous pass's slots stay until this pass's reports overwrite them.
        if (generation > 1) {
            EXPECT_STREQ(pass.Slot(1).device.SN, "B");
        }

        const DeviceSlot* first = StoreAndCount(pass, "A");
        ASSERT_EQ(first, &pass.Slot(0));
        EXPECT_STREQ(first->device.SN, "A");
        EXPECT_EQ(StoreAndCount(pass, "B"), &pass.Slot(1));
        EXPECT_EQ(pass.Slot(1).row, 1);
        EXPECT_EQ(pass.SlotCount(), 2);
        EXPECT_EQ(pass.ReportedCount(), 2);
        EXPECT_EQ(pass.ExpectedCount(), 0);

        pass.ExpectStored();
        EXPECT_EQ(pass.ExpectedCount(), 2);
        EXPECT_TRUE(pass.ClaimCompletion(generation));
        EXPECT_TRUE(pass.IsDone());
        EXPECT_EQ(pass.Generation(), generation);
    }
}

TEST(DiscoveryPassState, AReportThatFindsEverySlotTakenIsDroppedWholeAndThePassStillEnds) {
    DiscoveryPassState pass;
    pass.Begin();
    char serial[16];
    for (int n = 0; n < kMaxDeviceSlots; ++n) {
        std::snprintf(serial, sizeof serial, "SN%03d", n);
        const DeviceSlot* slot = StoreAndCount(pass, serial);
        ASSERT_NE(slot, nullptr) << n;
        ASSERT_EQ(slot->row, n);
    }
    for (const char* late : {"LATE-1", "LATE-2"}) {
        EXPECT_EQ(pass.Store(Report(late)), nullptr);
        EXPECT_EQ(pass.SlotCount(), kMaxDeviceSlots);
        EXPECT_EQ(pass.ReportedCount(), kMaxDeviceSlots);
    }
    EXPECT_STREQ(pass.Slot(kMaxDeviceSlots - 1).device.SN, "SN249");
    EXPECT_STREQ(pass.Slot(0).device.SN, "SN000");

    pass.ExpectStored();
    EXPECT_EQ(pass.ExpectedCount(), kMaxDeviceSlots);
    EXPECT_TRUE(pass.ClaimCompletion(pass.Generation()));
    EXPECT_FALSE(pass.ClaimCompletion(pass.Generation()));

    // The next pass has every slot again.
    pass.Begin();
    ASSERT_EQ(StoreAndCount(pass, "NEXT"), &pass.Slot(0));
    EXPECT_EQ(pass.SlotCount(), 1);
}

// A sensor query copies its slot and only then lets its starter go on (as SensorQueryThread
// does); the next pass may then overwrite the slot while the query still runs. The query keeps
// its camera, and its completion check, of the ended pass, neither ends the new pass nor marks it.
TEST(DiscoveryPassState, ASlotReusedWhileAQueryOfThePreviousPassHoldsItsCopy) {
    DiscoveryPassState pass;
    std::mutex dialogLock;
    pass.Begin();
    const DeviceSlot* camera = StoreAndCount(pass, "0262-OLD");
    ASSERT_NE(camera, nullptr);

    std::latch copied(1);
    std::latch slotReused(1);
    DeviceSlot held{};
    bool staleClaimed = true;
    std::thread query([&, slot = camera, generation = pass.Generation()] {
        held = *slot;
        copied.count_down();
        slotReused.wait();
        std::lock_guard lock(dialogLock);
        staleClaimed = pass.ClaimCompletion(generation);
    });
    copied.wait();

    pass.Begin();
    const DeviceSlot* reused = StoreAndCount(pass, "0262-NEW");
    ASSERT_EQ(reused, camera);
    pass.ExpectStored();
    slotReused.count_down();
    query.join();

    EXPECT_STREQ(held.device.SN, "0262-OLD");
    EXPECT_EQ(held.row, 0);
    EXPECT_STREQ(pass.Slot(0).device.SN, "0262-NEW");
    EXPECT_FALSE(staleClaimed);
    EXPECT_FALSE(pass.IsDone());
    std::lock_guard lock(dialogLock);
    EXPECT_TRUE(pass.ClaimCompletion(pass.Generation()));
}

// Checks of an ended pass keep running, under the lock as the dialog runs them, while the GUI
// thread starts the next pass without it: none of them may claim the new pass, and the new
// pass's own check claims it exactly once.
TEST(DiscoveryPassState, ChecksOfAnEndedPassRacingTheNextPassNeverClaimIt) {
    constexpr int kRounds = 200;
    constexpr int kStaleThreads = 3;
    DiscoveryPassState pass;
    std::mutex dialogLock;
    for (int round = 0; round < kRounds; ++round) {
        pass.Begin();
        StoreAndCount(pass, "OLD");
        pass.ExpectStored();
        const uint32_t ended = pass.Generation();

        std::atomic<int> staleClaims{0};
        std::latch start(kStaleThreads + 1);
        std::vector<std::thread> stale;
        for (int t = 0; t < kStaleThreads; ++t) {
            stale.emplace_back([&] {
                start.arrive_and_wait();
                for (int n = 0; n < 20; ++n) {
                    std::lock_guard lock(dialogLock);
                    staleClaims += pass.ClaimCompletion(ended) ? 1 : 0;
                }
            });
        }
        start.arrive_and_wait();
        pass.Begin();
        for (std::thread& thread : stale)
            thread.join();

        // At most one of them ended the old pass, before the new one began; none ended the new.
        ASSERT_LE(staleClaims.load(), 1) << round;
        ASSERT_FALSE(pass.IsDone()) << round;
        pass.ExpectStored();
        std::lock_guard lock(dialogLock);
        ASSERT_TRUE(pass.ClaimCompletion(pass.Generation())) << round;
        ASSERT_FALSE(pass.ClaimCompletion(pass.Generation())) << round;
    }
}

}  // namespace
