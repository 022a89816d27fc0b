/*
 * Diagnose returns one string per report, in report order, naming that report's findings. It
 * checks against the given subnets and, when a state function is passed, against each device's
 * ONVIF state. Several findings are joined by a comma, and a report with none gets an empty
 * string.
 */
#include "Diagnosis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "ScanDevices.h"

using namespace quorlin::tools;
using quorlin::test::Reported;

namespace {

const Subnet kLan{0xC0000201u, 0xFFFFFF00u};  // 192.0.2.1/24

}  // namespace

TEST(Diagnosis, FlagsEachFindingOnTheReportsItConcerns) {
    DiscoveredDevice reports[] = {
        Reported("OK", "192.0.2.10", 1),
        Reported("TWIN-A", "192.0.2.20", 2),
        Reported("TWIN-B", "192.0.2.20", 3),
        Reported("LOST", "203.0.113.50", 4),
        Reported("ECHO", "192.0.2.30", 5),
        Reported("ECHO", "192.0.2.30", 5),
        Reported("CLONE", "192.0.2.40", 6),
        Reported("CLONE", "192.0.2.41", 7),
        Reported("MAC-A", "192.0.2.50", 8),
        Reported("MAC-B", "192.0.2.51", 8),
        Reported("NOADDR", "", 9),
        Reported("UNREAD-A", "192.0.2.60", 0),
        Reported("UNREAD-B", "192.0.2.61", 0),
    };
    // The last two did not say their MAC (all zero), which makes them no twins.
    for (DiscoveredDevice& unread : std::span(reports).last(2))
        std::memset(unread.Eth0.MAC, 0, sizeof unread.Eth0.MAC);
    // Findings land on every report involved. Both TWIN reports share an IP, and the two identical
    // ECHO reports are one device answering twice. CLONE keeps one serial across different MACs,
    // while MAC-A and MAC-B share MAC 8. NOADDR's empty IP counts as off the subnet.
    const std::vector<std::string> expected = {
        "",        "same-ip", "same-ip",  "off-subnet", "answered-twice", "answered-twice",
        "same-sn", "same-sn", "same-mac", "same-mac",   "off-subnet",     "",
        "",
    };
    EXPECT_EQ(Diagnose(reports, std::vector<Subnet>{kLan}), expected);
}

TEST(Diagnosis, EveryDeviceIsOffSubnetWithNoCard) {
    const DiscoveredDevice reports[] = {Reported("A", "192.0.2.10", 1)};
    // With no subnet every device is off-subnet; with no reports the result is empty.
    EXPECT_EQ(Diagnose(reports, {}), std::vector<std::string>{"off-subnet"});
    EXPECT_TRUE(Diagnose({}, std::vector<Subnet>{kLan}).empty());
}

TEST(Diagnosis, NamesAnOnvifDeviceLockedByAPasswordAndOneWhoseServiceIsElsewhere) {
    const DiscoveredDevice reports[] = {Reported("READ", "192.0.2.10", 1),
                                        Reported("LOCKED", "192.0.2.11", 2),
                                        Reported("ELSEWHERE", "203.0.113.12", 3)};
    const auto state = [](const DiscoveredDevice& device) {
        const std::string serial(device.SN);
        return serial == "LOCKED"      ? ZQ_ONVIF_NEEDS_PASSWORD
               : serial == "ELSEWHERE" ? ZQ_ONVIF_XADDR_ELSEWHERE
                                       : ZQ_ONVIF_READ;
    };
    EXPECT_EQ(Diagnose(reports, std::vector<Subnet>{kLan}, state),
              (std::vector<std::string>{"", "needs-password", "off-subnet,xaddr-elsewhere"}));
}
