// The change quorlin-scan sends, and why it sends none to an ONVIF device the SDK would not reach.
#include "Readdress.h"

#include <gtest/gtest.h>

#include "ScanDevices.h"

using namespace quorlin::tools;
using quorlin::test::Reported;

TEST(Readdress, AnOnvifDeviceTheSdkWouldNotReachIsRefusedForThatReason) {
    DiscoveredDevice probeOnly = Reported("5e1a0000-0000-4000-8000-00000000000b", "192.0.2.11");
    // A device listed from its probe has no DNS servers: the window's check would name them.
    probeOnly.Eth0.DNS1[0] = probeOnly.Eth0.DNS2[0] = '\0';
    DiscoveredDevice withPassword = Reported("CAM", "192.0.2.12");
    SetFieldText(withPassword.User.U, "admin");
    SetFieldText(withPassword.User.P, "pw");
    const NewAddresses to{"192.0.2.50", "255.255.255.0", "192.0.2.1"};
    const struct {
        const char* what;
        DiscoveredDevice device;
        int state;
        bool made;
        const char* reason;  // a word of the reason
    } cases[] = {
        {"locked", probeOnly, ZQ_ONVIF_NEEDS_PASSWORD, false, "password"},
        {"service elsewhere", probeOnly, ZQ_ONVIF_XADDR_ELSEWHERE, false, "another host"},
        {"not answering over HTTP: the window's own check", probeOnly, ZQ_ONVIF_NO_ANSWER, false,
         "DNS1"},
        {"locked, with the password in the record", withPassword, ZQ_ONVIF_NEEDS_PASSWORD, true,
         ""},
        {"read", withPassword, ZQ_ONVIF_READ, true, ""},
    };
    for (const auto& c : cases) {
        DiscoveredDevice change{};
        std::string why;
        const auto state = [&](const DiscoveredDevice&) { return c.state; };
        EXPECT_EQ(MakeChange(c.device, to, change, why, state), c.made) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(OnvifRefusal(c.device, state).empty(), c.made || c.state == ZQ_ONVIF_NO_ANSWER)
            << c.what;
    }
}
