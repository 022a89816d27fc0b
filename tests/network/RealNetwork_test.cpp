// The SDK on a real network: the installer's machine and the devices are hosts of the namespace
// lab, the devices are played on their own cards by the real simulator, and the SDK reaches them
// with `all`, as the installed tool does on a site.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceRecord.h"
#include "SiteLab.h"

using namespace quorlin;
using namespace quorlin::test;
using namespace std::chrono_literals;

namespace {

// Logs in to a device at its reported address and reads its configuration block, as the
// tool's sensor query does; true when both worked.
bool LoginAndReadConfiguration(const DiscoveredDevice& device) {
    const int32_t login = ZQ_NET_DVR_Login(device.Eth0.IP, device.Port.Private, device.User.U,
                                           device.User.P, nullptr);
    if (login < 0)
        return false;
    ZQ_ConfigBlock block{};
    uint32_t returned = 0;
    const int read = ZQ_NET_DVR_GetDVRConfig(login, ZQ_NET_DVR_GET_PARAMETERS, 0, &block,
                                             sizeof block, &returned);
    ZQ_NET_DVR_Logout(login);
    return read != 0 && returned == sizeof block;
}

DiscoveredDevice Readdressed(DiscoveredDevice device, const char* ip, const char* gw) {
    SetFieldText(device.Eth0.IP, ip);
    SetFieldText(device.Eth0.Mask, "255.255.255.0");
    SetFieldText(device.Eth0.GW, gw);
    return device;
}

class RealNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        m_lab = std::make_unique<Lab>();
        m_lab->AddHost("tool");
        m_lab->AddSegment("lana");
        m_lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
    }

    Lab& lab() { return *m_lab; }

    // A host of devices on `segment`, its card at `cardAddress`, playing `devices`.
    void Devices(const std::string& host, const std::string& segment,
                 const std::string& cardAddress, const std::vector<LabDevice>& devices) {
        lab().AddHost(host);
        lab().Connect(host, segment, "eth0", {cardAddress});
        PlayDevices(lab(), m_folder, host, "eth0", LabFleet(devices));
    }

    TempDir m_folder;
    std::unique_ptr<Lab> m_lab;
};

TEST_F(RealNetwork, EveryCardIsProbedAndEachDeviceListedOnce) {
    lab().AddSegment("lanb");
    lab().Connect("tool", "lanb", "eth1", {"198.51.100.1/24"});
    Devices(
        "deva", "lana", "192.0.2.254/24",
        {OnSubnet("A-10", "192.0.2.10", "192.0.2.1"), OnSubnet("A-11", "192.0.2.11", "192.0.2.1")});
    Devices("devb", "lanb", "198.51.100.254/24",
            {OnSubnet("B-10", "198.51.100.10", "198.51.100.1"),
             OnSubnet("B-11", "198.51.100.11", "198.51.100.1"),
             OnSubnet("B-12", "198.51.100.12", "198.51.100.1")});

    ToolSdk sdk(lab());
    ASSERT_TRUE(sdk.InsideTheLab());
    // Each device hears the round twice (limited and directed broadcast) and answers once.
    EXPECT_EQ(CountBySerial(sdk.Pass()),
              (std::map<std::string, int>{
                  {"A-10", 1}, {"A-11", 1}, {"B-10", 1}, {"B-11", 1}, {"B-12", 1}}));
}

TEST_F(RealNetwork, ACardThatComesUpIsProbedFromTheNextPassOn) {
    lab().AddSegment("lanb");
    Devices("devb", "lanb", "198.51.100.254/24",
            {OnSubnet("B-10", "198.51.100.10", "198.51.100.1")});
    ToolSdk sdk(lab());
    ASSERT_TRUE(sdk.InsideTheLab());
    EXPECT_TRUE(sdk.Pass().empty());
    lab().Connect("tool", "lanb", "eth1", {"198.51.100.1/24"});
    EXPECT_EQ(CountBySerial(sdk.Pass()), (std::map<std::string, int>{{"B-10", 1}}));
}

TEST_F(RealNetwork, AMisaddressedDeviceIsFoundAndMovedWithItsOwnPassword) {
    // No card of the tool's machine is on 203.0.113.0/24: only a broadcast reaches the device,
    // and only a broadcast answer comes back.
    Devices("dev", "lana", "203.0.113.254/24", {OnSubnet("LOST", "203.0.113.50", "203.0.113.1")});
    ToolSdk sdk(lab());
    ASSERT_TRUE(sdk.InsideTheLab());
    const auto found = Find(sdk.Pass(), "LOST");
    ASSERT_TRUE(found);
    EXPECT_EQ(FieldText(found->Eth0.IP), "203.0.113.50");
    EXPECT_FALSE(LoginAndReadConfiguration(*found));  // no route to it where it is

    // A wrong password is refused, and nothing moves.
    DiscoveredDevice wrong = Readdressed(*found, "192.0.2.50", "192.0.2.1");
    SetFieldText(wrong.User.P, "guess");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&wrong), 0);
    EXPECT_EQ(FieldText(Find(sdk.Pass(), "LOST")->Eth0.IP), "203.0.113.50");

    const DiscoveredDevice change = Readdressed(*found, "192.0.2.50", "192.0.2.1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&change), 1);
    const auto moved = Find(sdk.Pass(), "LOST");
    ASSERT_TRUE(moved);
    EXPECT_EQ(FieldText(moved->Eth0.IP), "192.0.2.50");
    EXPECT_EQ(FieldText(moved->Eth0.GW), "192.0.2.1");
    EXPECT_TRUE(LoginAndReadConfiguration(*moved));
}

TEST_F(RealNetwork, TwoDevicesOnOneAddressAreEachListedAndMovedOnTheirOwn) {
    Devices("dev", "lana", "192.0.2.254/24",
            {OnSubnet("TWIN-1", "192.0.2.20", "192.0.2.1", 34567),
             OnSubnet("TWIN-2", "192.0.2.20", "192.0.2.1", 34568)});
    ToolSdk sdk(lab());
    ASSERT_TRUE(sdk.InsideTheLab());
    const auto reports = sdk.Pass();
    EXPECT_EQ(CountBySerial(reports), (std::map<std::string, int>{{"TWIN-1", 1}, {"TWIN-2", 1}}));
    const auto first = Find(reports, "TWIN-1");
    const auto second = Find(reports, "TWIN-2");
    ASSERT_TRUE(first && second);

    const DiscoveredDevice moveFirst = Readdressed(*first, "192.0.2.21", "192.0.2.1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&moveFirst), 1);
    // The second keeps the shared address until it is moved too.
    const auto between = sdk.Pass();
    EXPECT_EQ(FieldText(Find(between, "TWIN-1")->Eth0.IP), "192.0.2.21");
    EXPECT_EQ(FieldText(Find(between, "TWIN-2")->Eth0.IP), "192.0.2.20");
    EXPECT_TRUE(LoginAndReadConfiguration(*Find(between, "TWIN-2")));

    const DiscoveredDevice moveSecond = Readdressed(*second, "192.0.2.22", "192.0.2.1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&moveSecond), 1);
    const auto after = sdk.Pass();
    EXPECT_EQ(FieldText(Find(after, "TWIN-2")->Eth0.IP), "192.0.2.22");
    for (const char* serial : {"TWIN-1", "TWIN-2"})
        EXPECT_TRUE(LoginAndReadConfiguration(*Find(after, serial))) << serial;
}

TEST_F(RealNetwork, ASlowDeviceIsListed) {
    Devices("dev", "lana", "192.0.2.254/24",
            {OnSubnet("SLOW", "192.0.2.30", "192.0.2.1", 34567, "ReplyDelayMs=\"250\""),
             OnSubnet("QUICK", "192.0.2.31", "192.0.2.1")});
    ToolSdk sdk(lab());
    ASSERT_TRUE(sdk.InsideTheLab());
    EXPECT_EQ(CountBySerial(sdk.Pass()), (std::map<std::string, int>{{"QUICK", 1}, {"SLOW", 1}}));
}

}  // namespace
