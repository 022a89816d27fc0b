// ONVIF devices on a real network: simulated cameras on hosts of the namespace lab answer the
// WS-Discovery group on their cards, and the SDK, aimed at every card with `all`, finds them
// beside a device of our own protocol and re-addresses one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "DeviceRecord.h"
#include "OnvifSimulator.h"
#include "SiteLab.h"

using namespace quorlin;
using namespace quorlin::test;
using namespace std::chrono_literals;
using devsim::onvif::MakeCamera;
using devsim::onvif::OnvifDeviceEntry;
using devsim::onvif::OnvifSimulator;
using devsim::onvif::OnvifSimulatorOptions;

namespace {

class OnvifSite : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        m_lab.emplace();
        m_lab->AddHost("tool");
        m_lab->AddSegment("lana");
        m_lab->AddSegment("lanb");
        m_lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
        m_lab->Connect("tool", "lanb", "eth1", {"198.51.100.1/24"});
        // The tool has no route to the group: the SDK must send it out of each card itself.
        m_lab->AddHost("camsa");
        m_lab->Connect("camsa", "lana", "eth0",
                       {"192.0.2.20/24", "192.0.2.21/24", "192.0.2.31/24"});
        m_lab->AddHost("camsb");
        m_lab->Connect("camsb", "lanb", "eth0", {"198.51.100.20/24", "198.51.100.21/24"});
        m_lab->AddHost("devb");
        m_lab->Connect("devb", "lanb", "eth0", {"198.51.100.254/24"});
        PlayDevices(*m_lab, m_folder, "devb", "eth0",
                    LabFleet({OnSubnet("B-10", "198.51.100.10", "198.51.100.1")}));

        Play(m_camerasA, "camsa", "192.0.2.20", {MakeCamera(1, "192.0.2.21", 8080)});
        Play(m_camerasB, "camsb", "198.51.100.20", {MakeCamera(2, "198.51.100.21", 8080)});
    }

    void Play(OnvifSimulator& simulator, const std::string& host, const std::string& card,
              std::vector<OnvifDeviceEntry> devices) {
        OnvifSimulatorOptions options;
        options.multicastCardAddress = card;
        options.maxAnswerDelay = 500ms;
        std::string error;
        const NamespaceScope inside = m_lab->Enter(host);
        ASSERT_TRUE(simulator.Start(std::move(devices), options, error)) << error;
    }

    TempDir m_folder;
    std::optional<Lab> m_lab;
    // After the lab: they stop before its namespaces go.
    OnvifSimulator m_camerasA;
    OnvifSimulator m_camerasB;
};

TEST_F(OnvifSite, AllFindsOnvifDevicesOnEveryCardAndModifyMovesOne) {
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}});
    ASSERT_TRUE(sdk.InsideTheLab());
    const std::vector<DiscoveredDevice> found = sdk.Pass();
    EXPECT_EQ(CountBySerial(found),
              (std::map<std::string, int>{{"B-10", 1}, {"ONVIF000001", 1}, {"ONVIF000002", 1}}));
    const struct {
        const char* serial;
        const char* address;
    } cameras[] = {{"ONVIF000001", "192.0.2.21"}, {"ONVIF000002", "198.51.100.21"}};
    for (const auto& camera : cameras) {
        const auto device = Find(found, camera.serial);
        ASSERT_TRUE(device) << camera.serial;
        EXPECT_STREQ(device->Eth0.IP, camera.address);
        EXPECT_STREQ(device->User.U, "admin");
        EXPECT_EQ(std::strncmp(device->Model, "IPC-", 4), 0);
    }

    DiscoveredDevice moved = *Find(found, "ONVIF000001");
    SetFieldText(moved.Eth0.IP, "192.0.2.31");
    SetFieldText(moved.Eth0.Mask, "255.255.255.0");
    SetFieldText(moved.Eth0.GW, "192.0.2.1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&moved), 1);

    std::optional<DiscoveredDevice> again;
    for (int attempt = 0; attempt < 5; ++attempt) {
        again = Find(sdk.Pass(), "ONVIF000001");
        if (again && std::strcmp(again->Eth0.IP, "192.0.2.31") == 0)
            break;
    }
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->Eth0.IP, "192.0.2.31");
}

}  // namespace
