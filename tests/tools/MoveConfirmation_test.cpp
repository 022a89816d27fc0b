// Which reports confirm an ONVIF move: the new addresses, read through the service at the new
// IP. A camera that already reports its new settings through its old address is not there yet.
#include "MoveConfirmation.h"

#include <gtest/gtest.h>

#include "DeviceIdentity.h"
#include "Readdress.h"
#include "ScanDevices.h"

using namespace quorlin::tools;
using quorlin::test::Reported;

TEST(MoveConfirmation, OnlyTheNewAddressesReadAtTheNewIpConfirmAMove) {
    const DiscoveredDevice before = Reported("CAM", "192.0.2.50");
    const NewAddresses to{"192.0.2.060", "255.255.255.0", "192.0.2.1"};
    const DiscoveredDevice atNew = Reported("CAM", "192.0.2.60");
    const struct {
        const char* what;
        DiscoveredDevice report;
        const char* servedAt;  // the host the pass read it through
        bool confirmed;
        bool seenAtOld;
    } cases[] = {
        {"back, read at the new IP", atNew, "192.0.2.60", true, false},
        {"new settings, read at the old IP", atNew, "192.0.2.50", false, true},
        {"still at the old address", before, "192.0.2.50", false, true},
        {"another device at the new IP", Reported("CAM", "192.0.2.60", 2), "192.0.2.60", false,
         false},
    };
    for (const auto& c : cases) {
        PendingMove move{before, to};
        const auto servedAt = [&](const DiscoveredDevice&, const std::string& ip) {
            return AddressValue(ip) == AddressValue(c.servedAt);
        };
        LookForMoves(std::span(&c.report, 1), std::span(&move, 1), servedAt);
        EXPECT_EQ(move.confirmed, c.confirmed) << c.what;
        EXPECT_EQ(move.seenAtOld, c.seenAtOld) << c.what;
    }
}

TEST(MoveConfirmation, TheWaitIsWholeSecondsUpToAnHour) {
    EXPECT_EQ(ParseMoveWait("0"), std::chrono::seconds(0));
    EXPECT_EQ(ParseMoveWait("120"), std::chrono::seconds(120));
    EXPECT_EQ(ParseMoveWait("3600"), std::chrono::seconds(3600));
    for (const char* bad : {"", "-1", "3601", "1.5", "10s", " 5", "99999999999"})
        EXPECT_EQ(ParseMoveWait(bad), std::nullopt) << bad;
}
