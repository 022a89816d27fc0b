// The npm onvif client and Debian's onvif-util against the simulator's ONVIF devices: they
// find them by their own multicast probe, read them logged in, and the npm client moves one.
// Everything runs inside lab hosts, so that no probe reaches the machine's own network.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Lab.h"
#include "OnvifSimulator.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::test;
using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The output line of `event` that mentions `needle`; empty when there is none.
std::string LineOf(const std::vector<std::string>& lines, const std::string& event,
                   const std::string& needle) {
    for (const std::string& line : lines) {
        if (line.find("\"event\":\"" + event + "\"") != std::string::npos &&
            line.find(needle) != std::string::npos)
            return line;
    }
    return {};
}

class OnvifInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = LabUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        m_lab.emplace();
        m_lab->AddHost("tool");
        m_lab->AddHost("cams");
        m_lab->AddSegment("lan");
        m_lab->Connect("tool", "lan", "eth0", {"192.0.2.10/24"});
        // The device addresses, and the one a device is moved to, sit on the devices' card.
        m_lab->Connect("cams", "lan", "eth0",
                       {"192.0.2.20/24", "192.0.2.21/24", "192.0.2.22/24", "192.0.2.31/24"});
        // Multicast stays on the lab's link: the group is routed out of the tool's one card.
        m_lab->MustRun("tool", {"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"});

        m_devices = {MakeCamera(1, "192.0.2.21", 8080), MakeCamera(2, "192.0.2.22", 8080)};
        m_devices[1].rejectRepeatedNonce = false;
        OnvifSimulatorOptions options;
        options.multicastCard = "eth0";
        options.maxAnswerDelay = 500ms;
        std::string error;
        const NamespaceScope inCams = m_lab->Enter("cams");
        ASSERT_TRUE(m_simulator.Start(m_devices, options, error)) << error;
    }

    std::optional<Lab> m_lab;
    std::vector<OnvifDeviceSpec> m_devices;
    OnvifSimulator m_simulator;  // after the lab: it stops before the lab goes
};

TEST_F(OnvifInterop, NpmClientDiscoversReadsAndMovesTheDevices) {
    const std::filesystem::path dir = QUORLIN_NPM_ONVIF_DIR;
    ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "onvif"))
        << "the npm onvif client is missing: run scripts/install-deps";
    const ProgramResult run =
        m_lab->Run("tool",
                   {"node", (dir / "interop.js").string(), "--user", "admin", "--password", "admin",
                    "--timeout", "3000", "--move", m_devices[0].endpoint, "--to", "192.0.2.31",
                    "--prefix", "24"},
                   30s);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_NE(LineOf(lines, "found", "\"count\":2"), "") << run.output;
    for (const OnvifDeviceSpec& device : m_devices) {
        const std::string line = LineOf(lines, "device", device.endpoint);
        EXPECT_NE(line.find("\"serialNumber\":\"" + device.serialNumber + "\""), std::string::npos)
            << run.output;
        EXPECT_NE(line.find("\"address\":\"" + device.address + "\""), std::string::npos)
            << run.output;
        EXPECT_NE(line.find("\"prefixLength\":8"), std::string::npos) << run.output;
    }
    EXPECT_NE(LineOf(lines, "set", "\"rebootNeeded\":true"), "") << run.output;
    EXPECT_NE(LineOf(lines, "reboot", "\"error\":null"), "") << run.output;

    // The device restarts at its new address.
    for (int wait = 0; wait < 40 && m_simulator.Device(0).address != "192.0.2.31"; ++wait)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_simulator.Device(0).address, "192.0.2.31");
    EXPECT_EQ(m_simulator.Device(0).prefixLength, 24);
}

TEST_F(OnvifInterop, OnvifUtilDiscoversAndReadsTheDevices) {
    const ProgramResult all = m_lab->Run("tool", {"onvif-util", "-a"}, 30s);
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_NE(all.output.find("Found 2 cameras"), std::string::npos) << all.output;
    for (const OnvifDeviceSpec& device : m_devices)
        EXPECT_NE(all.output.find(device.address), std::string::npos) << all.output;

    // Logged in to the lenient device (onvif-util sends one nonce with every request).
    const ProgramResult network = m_lab->Run(
        "tool",
        {"sh", "-c",
         "printf 'get network\\nquit\\n' | onvif-util -u admin -p admin " + m_devices[1].address},
        30s);
    EXPECT_NE(network.output.find(m_devices[1].serialNumber), std::string::npos) << network.output;
    for (const std::string& shown :
         {"IP Address: " + m_devices[1].address, "Gateway:    " + m_devices[1].gateway,
          "DNS:        " + m_devices[1].dnsServers.at(0), std::string("DHCP:       NO")})
        EXPECT_NE(network.output.find(shown), std::string::npos) << shown << "\n" << network.output;
    EXPECT_EQ(network.output.find("ERROR"), std::string::npos) << network.output;
}

}  // namespace
}  // namespace quorlin::devsim::onvif
