// The SDK's ONVIF client against the simulator's ONVIF devices on loopback: a probe and its
// matches, reads with and without the right credentials, and a change of address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "DeviceClient.h"
#include "DeviceReadPool.h"
#include "LoopbackProbe.h"
#include "OnvifSimulator.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::onvif;
using namespace std::chrono_literals;

constexpr uint16_t kServicePort = 18080;

class OnvifEndToEnd : public ::testing::Test {
protected:
    void StartFleet(std::vector<OnvifDeviceSpec> devices) {
        OnvifSimulatorOptions options;
        options.discoveryPort = 0;
        options.maxAnswerDelay = 100ms;
        options.log = [this](std::string_view event, const JsonObject& line) {
            std::lock_guard lock(m_logLock);
            m_log.push_back(std::string(event) + " " + line.Text());
        };
        std::string error;
        ASSERT_TRUE(m_simulator.Start(std::move(devices), options, error)) << error;
    }

    // One probe to the simulator; the matches heard within `wait`, by endpoint.
    std::map<std::string, ProbeMatch> Probe(std::chrono::milliseconds wait) {
        return ProbeOnLoopback(m_simulator.DiscoveryPort(), wait);
    }

    std::size_t LogCount(std::string_view text) {
        std::lock_guard lock(m_logLock);
        std::size_t count = 0;
        for (const std::string& line : m_log)
            count += line.find(text) != std::string::npos;
        return count;
    }

    // The log outlives the simulator, whose threads write to it until it stops.
    std::mutex m_logLock;
    std::vector<std::string> m_log;
    OnvifSimulator m_simulator;
    const CallLimits m_limits{1000ms, nullptr};
};

TEST_F(OnvifEndToEnd, DevicesAreFoundAndReadWithTheCredentialsThatWork) {
    OnvifDeviceSpec guarded = MakeCamera(1, "127.43.0.2", kServicePort);
    guarded.password = "s3cret";
    OnvifDeviceSpec open = MakeCamera(2, "127.43.0.3", kServicePort);
    open.user.clear();
    OnvifDeviceSpec silent = MakeCamera(3, "127.43.0.4", kServicePort);
    silent.serviceSilent = true;
    StartFleet({guarded, open, silent});

    const auto found = Probe(600ms);
    ASSERT_EQ(found.size(), 3u);
    const std::vector<Credentials> tried{{"admin", "admin"}, {"admin", "s3cret"}};

    const ProbeMatch& first = found.at(guarded.endpoint);
    const DiscoveredDevice read = ReadDevice(first, *PickXAddr(first.xaddrs), tried, m_limits);
    EXPECT_STREQ(read.Eth0.IP, "127.43.0.2");
    EXPECT_STREQ(read.Eth0.Mask, "255.0.0.0");
    EXPECT_STREQ(read.SN, "ONVIF000001");
    EXPECT_STREQ(read.Model, "IPC-SIM-ONVIF");
    EXPECT_STREQ(read.User.P, "s3cret");
    EXPECT_EQ(read.Port.Private, kServicePort);
    EXPECT_EQ(read.Version, 1u << 16);
    EXPECT_EQ(read.BuildDate, (2024u << 16) | (1u << 8) | 1u);

    const ProbeMatch& second = found.at(open.endpoint);
    const DiscoveredDevice anonymous =
        ReadDevice(second, *PickXAddr(second.xaddrs), tried, m_limits);
    EXPECT_STREQ(anonymous.SN, "ONVIF000002");
    EXPECT_STREQ(anonymous.User.U, "") << "anonymous is tried first";

    const ProbeMatch& third = found.at(silent.endpoint);
    const DiscoveredDevice unread = ReadDevice(third, *PickXAddr(third.xaddrs), tried, m_limits);
    EXPECT_STREQ(unread.Eth0.IP, "127.43.0.4");
    EXPECT_STREQ(unread.SN, "5e1a0000-0000-4000-8000-000000000003");
    EXPECT_STREQ(unread.Model, "IPC-SIM-ONVIF");
}

TEST_F(OnvifEndToEnd, WrongCredentialsGetAFaultAndTheDeviceIsListedFromItsProbe) {
    StartFleet({MakeCamera(4, "127.43.0.5", kServicePort)});
    const auto found = Probe(300ms);
    ASSERT_EQ(found.size(), 1u);
    const ProbeMatch& match = found.begin()->second;
    const XAddr xaddr = *PickXAddr(match.xaddrs);
    const Credentials wrong{"admin", "nope"};
    EXPECT_EQ(CallDevice(xaddr, Operation::GetDeviceInformation,
                         EmptyRequestBody(Operation::GetDeviceInformation), &wrong, m_limits)
                  .status,
              CallStatus::NotAuthorized);
    const DiscoveredDevice d = ReadDevice(match, xaddr, std::vector<Credentials>{wrong}, m_limits);
    EXPECT_STREQ(d.SN, "5e1a0000-0000-4000-8000-000000000004");
    EXPECT_STREQ(d.User.U, "");
    EXPECT_EQ(LogCount("\"outcome\":\"refused\""), 3u) << "anonymous, wrong, wrong";
}

TEST_F(OnvifEndToEnd, ModifyMovesTheDeviceWhichIsThenFoundAtItsNewAddress) {
    StartFleet({MakeCamera(5, "127.43.0.6", kServicePort)});
    const auto found = Probe(300ms);
    ASSERT_EQ(found.size(), 1u);
    const ProbeMatch& match = found.begin()->second;
    const std::vector<Credentials> tried{{"admin", "admin"}};
    DiscoveredDevice record = ReadDevice(match, *PickXAddr(match.xaddrs), tried, m_limits);
    ASSERT_STREQ(record.User.U, "admin");

    DiscoveredDevice badMask = record;
    std::strcpy(badMask.Eth0.Mask, "255.0.255.0");
    const std::size_t before = LogCount("onvif ");
    EXPECT_FALSE(ModifyDevice(*PickXAddr(match.xaddrs), badMask, m_limits));
    EXPECT_EQ(LogCount("onvif "), before) << "nothing is sent for a mask that is not contiguous";

    DiscoveredDevice wrongPassword = record;
    std::strcpy(wrongPassword.User.P, "nope");
    std::strcpy(wrongPassword.Eth0.IP, "127.43.9.9");
    EXPECT_FALSE(ModifyDevice(*PickXAddr(match.xaddrs), wrongPassword, m_limits));

    std::strcpy(record.Eth0.IP, "127.43.1.6");
    std::strcpy(record.Eth0.Mask, "255.255.0.0");
    std::strcpy(record.Eth0.GW, "127.43.0.1");
    EXPECT_TRUE(ModifyDevice(*PickXAddr(match.xaddrs), record, m_limits));
    EXPECT_EQ(LogCount("SystemReboot"), 1u);

    // The device comes back at its new address after its restart.
    std::map<std::string, ProbeMatch> again;
    DiscoveredDevice moved{};
    for (int attempt = 0; attempt < 20 && std::string(moved.Eth0.IP) != "127.43.1.6"; ++attempt) {
        again = Probe(200ms);
        ASSERT_EQ(again.size(), 1u);
        const ProbeMatch& now = again.begin()->second;
        moved = ReadDevice(now, *PickXAddr(now.xaddrs), tried, m_limits);
    }
    EXPECT_STREQ(moved.Eth0.IP, "127.43.1.6");
    EXPECT_STREQ(moved.Eth0.Mask, "255.255.0.0");
    EXPECT_STREQ(moved.Eth0.GW, "127.43.0.1");
    EXPECT_STREQ(moved.SN, "ONVIF000005");
}

// A fleet record played as an ONVIF device comes back to the SDK as the same record.
TEST_F(OnvifEndToEnd, ARecordPlayedOverOnvifReadsBackTheSame) {
    const struct {
        const char* model;
        const char* user;
    } cases[] = {{"NVR-0800", "admin"}, {"DEC-D4", "operator"}, {"IPC-HX1100", ""}};
    std::vector<OnvifDeviceSpec> fleet;
    std::vector<DiscoveredDevice> records;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        DiscoveredDevice r{};
        std::snprintf(r.Eth0.IP, sizeof r.Eth0.IP, "127.45.0.%zu", i + 2);
        std::strcpy(r.Eth0.Mask, "255.255.0.0");
        std::strcpy(r.Eth0.GW, "127.45.0.1");
        std::strcpy(r.Eth0.DNS1, "127.0.0.53");
        std::strcpy(r.Eth0.DNS2, "127.0.0.54");
        const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, static_cast<uint8_t>(i)};
        std::memcpy(r.Eth0.MAC, mac, 6);
        r.Port.Private = kServicePort;
        r.Port.Http = kServicePort;
        r.Port.Rtsp = 554;
        std::snprintf(r.SN, sizeof r.SN, "0262A1B2C3D4E5F%zu", i);
        std::strcpy(r.Model, cases[i].model);
        std::strcpy(r.User.U, cases[i].user);
        std::strcpy(r.User.P, *cases[i].user ? "pw" : "");
        r.Version = 2u << 16 | 10u;
        r.BuildDate = 2014u << 16 | 7u << 8 | 5u;
        records.push_back(r);
        fleet.push_back(OnvifSpecFromRecord(r));
    }
    StartFleet(fleet);
    const auto found = Probe(300ms);
    ASSERT_EQ(found.size(), records.size());
    const std::vector<Credentials> tried{{"admin", "pw"}, {"operator", "pw"}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ProbeMatch& match = found.at(fleet[i].endpoint);
        const DiscoveredDevice read = ReadDevice(match, *PickXAddr(match.xaddrs), tried, m_limits);
        EXPECT_EQ(std::memcmp(&read, &records[i], sizeof read), 0) << cases[i].model;
    }
}

TEST_F(OnvifEndToEnd, AFleetOf250IsReadConcurrentlyWithABound) {
    std::vector<OnvifDeviceSpec> fleet;
    for (int i = 0; i < 250; ++i) {
        const std::string address =
            "127.44." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        fleet.push_back(MakeCamera(100 + i, address, kServicePort));
    }
    StartFleet(fleet);
    const auto found = Probe(700ms);
    ASSERT_EQ(found.size(), 250u);

    DeviceReadPool pool(std::make_shared<LoginMemory>(std::vector<Credentials>{{"admin", "admin"}}),
                        m_limits, 32);
    for (const auto& [endpoint, match] : found)
        pool.Submit(match, *PickXAddr(match.xaddrs));
    std::set<std::string> serials;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (pool.Outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
        if (const auto read = pool.WaitForRead(100ms)) {
            EXPECT_STREQ(read->record.User.U, "admin");
            serials.insert(read->record.SN);
        }
    }
    EXPECT_EQ(serials.size(), 250u);
    EXPECT_EQ(serials.count("ONVIF000100"), 1u);
    EXPECT_EQ(serials.count("ONVIF000349"), 1u);
}

}  // namespace
}  // namespace quorlin::devsim::onvif
