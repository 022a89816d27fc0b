// A camera on the wrong subnet, over IPv6 link-local: the tool's machine on 192.0.2.0/24, an
// ONVIF camera left on 203.0.113.0/24 on the same link, with link-local IPv6 as the only way
// between them (the camera's IPv4 answers go to a gateway that is not there). It is listed
// once with its IPv4 settings, moved onto the tool's subnet through its link-local service
// address, and the pass after that reads it over IPv4.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceRecord.h"
#include "SiteLab.h"

using namespace quorlin;
using namespace quorlin::test;
using namespace std::chrono_literals;

namespace {

const char* const kCamera = R"(<Fleet>
    <Device Protocol="onvif"><Eth0 IP="203.0.113.21" Mask="255.255.255.0" GW="203.0.113.1" />
        <Port Private="8080" /><SN A="LL-CAM-1" /><User U="admin" P="admin" /></Device>
</Fleet>)";

// Passes a device may take to come back after a move: its reboot answer goes out before it moves.
constexpr int kPassesToComeBack = 10;

class OnvifLinkLocalSite : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        m_lab.emplace();
        m_lab->AddHost("tool");
        m_lab->AddHost("cams");
        m_lab->EnableLinkLocalIpv6("tool");
        m_lab->EnableLinkLocalIpv6("cams");
        m_lab->AddSegment("lan");
        m_lab->Connect("tool", "lan", "eth0", {"192.0.2.1/24"});
        m_lab->Connect("cams", "lan", "eth0", {"203.0.113.20/24"});
        PlayDevices(*m_lab, m_folder, "cams", "eth0", kCamera);
    }

    // Takes the tool's link-local address away: from then on only IPv4 joins it to the camera.
    void TurnOffToolIpv6() {
        m_lab->MustRun("tool", {"ip", "-6", "addr", "flush", "dev", "eth0", "scope", "link"});
    }

    TempDir m_folder;
    std::optional<Lab> m_lab;
};

void ExpectReadWhole(const DiscoveredDevice& device, const char* ip, const char* gw) {
    EXPECT_STREQ(device.Eth0.IP, ip);
    EXPECT_STREQ(device.Eth0.Mask, "255.255.255.0");
    EXPECT_STREQ(device.Eth0.GW, gw);
    EXPECT_STREQ(device.User.U, "admin");
    EXPECT_EQ(device.Port.Private, 8080);
    EXPECT_EQ(std::strncmp(device.Model, "IPC", 3), 0);
}

TEST_F(OnvifLinkLocalSite, TheSdkFindsTheCameraOverLinkLocalAndMovesItHome) {
    std::optional<DiscoveredDevice> moved;
    {
        ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}});
        ASSERT_TRUE(sdk.InsideTheLab());
        const std::vector<DiscoveredDevice> found = sdk.Pass();
        ASSERT_EQ(CountBySerial(found), (std::map<std::string, int>{{"LL-CAM-1", 1}}));
        const DiscoveredDevice camera = *Find(found, "LL-CAM-1");
        ExpectReadWhole(camera, "203.0.113.21", "203.0.113.1");

        DiscoveredDevice target = camera;
        SetFieldText(target.Eth0.IP, "192.0.2.21");
        SetFieldText(target.Eth0.GW, "192.0.2.1");
        ASSERT_EQ(ZQ_NET_DVR_ModifyIPC(&target), 1);

        // Back at its new address, it answers on both routes and is still one row.
        for (int pass = 0; pass < kPassesToComeBack && !moved; ++pass) {
            const std::vector<DiscoveredDevice> after = sdk.Pass();
            const auto device = Find(after, "LL-CAM-1");
            if (device && std::strcmp(device->Eth0.IP, "192.0.2.21") == 0) {
                EXPECT_EQ(CountBySerial(after), (std::map<std::string, int>{{"LL-CAM-1", 1}}));
                moved = device;
            }
        }
    }
    ASSERT_TRUE(moved) << "the camera never came back at 192.0.2.21";
    ExpectReadWhole(*moved, "192.0.2.21", "192.0.2.1");

    TurnOffToolIpv6();
    ToolSdk overIpv4(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}});
    const std::vector<DiscoveredDevice> found = overIpv4.Pass();
    ASSERT_EQ(CountBySerial(found), (std::map<std::string, int>{{"LL-CAM-1", 1}}));
    ExpectReadWhole(*Find(found, "LL-CAM-1"), "192.0.2.21", "192.0.2.1");
}

TEST_F(OnvifLinkLocalSite, QuorlinScanSetMovesTheCameraHome) {
    const auto scan = [&](std::vector<std::string> arguments) {
        std::vector<std::string> argv = {"env", "ZQ_NETSDK_TARGETS=all",
                                         "ZQ_NETSDK_ONVIF_USERS=admin:admin",
                                         DevsimProcess::BinDir() + "/quorlin-scan"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return m_lab->Run("tool", argv, 60s);
    };
    const ProgramResult before = scan({});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    EXPECT_EQ(before.output.find("LL-CAM-1"), before.output.rfind("LL-CAM-1")) << before.output;
    EXPECT_NE(before.output.find("203.0.113.21\t255.255.255.0\t203.0.113.1\t8080\t"),
              std::string::npos)
        << before.output;

    const ProgramResult set = scan({"set", "LL-CAM-1", "192.0.2.21", "255.255.255.0", "192.0.2.1"});
    EXPECT_NE(set.output.find("LL-CAM-1: 203.0.113.21 255.255.255.0 203.0.113.1 -> 192.0.2.21 "
                              "255.255.255.0 192.0.2.1"),
              std::string::npos)
        << set.output;

    TurnOffToolIpv6();
    std::string after;
    for (int pass = 0; pass < kPassesToComeBack; ++pass) {
        after = scan({}).output;
        if (after.find("192.0.2.21\t255.255.255.0\t192.0.2.1\t8080\t") != std::string::npos)
            break;
    }
    EXPECT_NE(after.find("192.0.2.21\t255.255.255.0\t192.0.2.1\t8080\t"), std::string::npos)
        << after;
}

}  // namespace
