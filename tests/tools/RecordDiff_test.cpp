/*
 * DiffRecords matches two device lists by serial. It lists removals, then additions, then changes,
 * and each change names its fields on one line.
 */
#include "RecordDiff.h"

#include <gtest/gtest.h>

#include "ScanDevices.h"

using namespace quorlin::tools;
using quorlin::test::Reported;

TEST(RecordDiff, ListsRemovedAddedAndChangedWithTheirFields) {
    DiscoveredDevice moved = Reported("MOVED", "192.0.2.10", 1);
    DiscoveredDevice stays = Reported("SAME", "192.0.2.11", 2);
    DiscoveredDevice gone = Reported("GONE", "192.0.2.12", 3);
    DiscoveredDevice fresh = Reported("NEW", "192.0.2.13", 4);
    DiscoveredDevice movedNow = Reported("MOVED", "192.0.2.20", 1);
    movedNow.Port.Http = 8080;
    SetFieldText(movedNow.User.P, "secret");
    const DiscoveredDevice before[] = {moved, stays, gone};
    const DiscoveredDevice after[] = {fresh, stays, movedNow};
    // Changes show old and new values, except User.P, which is only said to have changed. Position
    // in the lists does not matter: MOVED is first before and last after.
    EXPECT_EQ(DiffRecords(before, after),
              (std::vector<std::string>{
                  "removed GONE (IPC-TEST, 192.0.2.12)",
                  "added NEW (IPC-TEST, 192.0.2.13)",
                  "changed MOVED: Eth0.IP '192.0.2.10' -> '192.0.2.20'; Port.Http '0' -> "
                  "'8080'; User.P changed",
              }));
    EXPECT_TRUE(DiffRecords(before, before).empty());
}

TEST(RecordDiff, ASerialListedTwiceCountsByItsFirstEntry) {
    const DiscoveredDevice before[] = {Reported("DUP", "192.0.2.10", 1),
                                       Reported("DUP", "192.0.2.99", 2)};
    const DiscoveredDevice after[] = {Reported("DUP", "192.0.2.10", 1)};
    // Only the first DUP entry is compared. The second entry's other IP, and its absence
    // afterwards, go unreported.
    EXPECT_TRUE(DiffRecords(before, after).empty());
}
