// The npm onvif and node-onvif clients and Debian's onvif-util against quorlin-devsim's ONVIF
// devices, played on a card of a lab host: they find them by their own multicast probe, read
// them logged in, and the npm client and onvif-util each move one, whose new address the
// simulator puts on the card in place of the old one. Everything runs inside lab hosts, so that
// no probe reaches the machine's own network.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "DeviceClient.h"
#include "FleetLoader.h"
#include "GroupListener.h"
#include "Lab.h"
#include "OnvifDevices.h"
#include "SiteLab.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::netsdk::onvif;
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

// Two cameras; the second takes a nonce twice, as onvif-util sends one nonce with every request,
// and request parameters in the schema's namespace, where onvif-util puts those of
// SetNetworkInterfaces.
const char* const kFleet = R"(<Fleet>
    <Device Protocol="onvif"><Eth0 IP="192.0.2.21" Mask="255.255.255.0" GW="192.0.2.1"
        DNS1="192.0.2.53" DNS2="" /><Port Private="8080" /><SN A="LAB-CAM-1" />
        <User U="admin" P="admin" /><Model A="IPC-LAB1" /></Device>
    <Device Protocol="onvif"><Eth0 IP="192.0.2.22" Mask="255.255.255.0" GW="192.0.2.1"
        DNS1="192.0.2.53" DNS2="" /><Port Private="8080" /><SN A="LAB-CAM-2" />
        <User U="admin" P="admin" /><Model A="IPC-LAB2" />
        <Behaviour RepeatedNonces="1" LooseNamespaces="1" /></Device>
</Fleet>)";

class OnvifInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = LabUnavailableReason(); !why.empty())
            GTEST_SKIP() << why;
        const FleetResult fleet = LoadFleetText(kFleet, {true});
        ASSERT_TRUE(fleet.Ok()) << fleet.error;
        for (const DeviceEntry& device : fleet.devices)
            m_devices.push_back(OnvifEntryOf(device, true));

        m_lab.emplace();
        m_lab->AddHost("tool");
        m_lab->AddHost("cams");
        m_lab->AddSegment("lan");
        m_lab->Connect("tool", "lan", "eth0", {"192.0.2.10/24"});
        // The simulator puts the devices' addresses on the card itself.
        m_lab->Connect("cams", "lan", "eth0", {"192.0.2.20/24"});
        // Multicast stays on the lab's link: the group is routed out of the tool's one card.
        m_lab->MustRun("tool", {"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"});
        PlayDevices(*m_lab, m_folder, "cams", "eth0", kFleet);
    }

    // The simulator's request log lines of `event`.
    std::vector<std::string> Logged(const std::string& event) const {
        std::ifstream in(m_folder.Path() + "/cams-log.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (JsonField(line, "event") == event)
                lines.push_back(line);
        }
        return lines;
    }

    TempDir m_folder;
    std::optional<Lab> m_lab;
    std::vector<OnvifDeviceEntry> m_devices;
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
    for (const OnvifDeviceEntry& device : m_devices) {
        const std::string line = LineOf(lines, "device", device.endpoint);
        EXPECT_NE(line.find("\"serialNumber\":\"" + device.serialNumber + "\""), std::string::npos)
            << run.output;
        EXPECT_NE(line.find("\"address\":\"" + device.address + "\""), std::string::npos)
            << run.output;
        EXPECT_NE(line.find("\"prefixLength\":24"), std::string::npos) << run.output;
        // The client's log-in reads the media profile and where its stream is.
        const std::string login = LineOf(lines, "login", device.endpoint);
        EXPECT_NE(login.find("\"error\":null,\"warnings\":[],\"profiles\":1"), std::string::npos)
            << run.output;
        EXPECT_NE(login.find("\"streamUri\":\"rtsp://" + device.address + "/Streaming/"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_NE(LineOf(lines, "set", "\"rebootNeeded\":true"), "") << run.output;
    EXPECT_NE(LineOf(lines, "reboot", "\"error\":null"), "") << run.output;

    // The device restarts at its new address, which is on the card in place of the old one.
    std::vector<std::string> restarts;
    for (int wait = 0; wait < 40 && restarts.empty(); ++wait) {
        std::this_thread::sleep_for(50ms);
        restarts = Logged("onvif-restart");
    }
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(JsonField(restarts[0], "device"), m_devices[0].serialNumber);
    EXPECT_EQ(JsonField(restarts[0], "ip"), "192.0.2.31");
    EXPECT_EQ(JsonField(restarts[0], "moved"), "true");
    const std::string card =
        m_lab->MustRun("cams", {"ip", "-4", "-o", "addr", "show", "dev", "eth0"});
    EXPECT_NE(card.find("192.0.2.31/24"), std::string::npos) << card;
    EXPECT_EQ(card.find("192.0.2.21/"), std::string::npos) << card;
    EXPECT_NE(card.find("192.0.2.22/24"), std::string::npos) << card;
    // Its service answers there, logged in as before.
    const NamespaceScope inTool = m_lab->Enter("tool");
    const Credentials admin{"admin", "admin"};
    const auto xaddr =
        quorlin::netsdk::onvif::ParseXAddr("http://192.0.2.31:8080/onvif/device_service");
    ASSERT_TRUE(xaddr);
    const CallResult information =
        CallDevice(*xaddr, Operation::GetDeviceInformation,
                   EmptyRequestBody(Operation::GetDeviceInformation), &admin, {5s, nullptr});
    EXPECT_EQ(information.status, CallStatus::Ok);
    EXPECT_NE(information.body.find(m_devices[0].serialNumber), std::string::npos)
        << information.body;
}

TEST_F(OnvifInterop, OnvifUtilDiscoversAndReadsTheDevices) {
    const ProgramResult all = m_lab->Run("tool", {"onvif-util", "-a"}, 30s);
    ASSERT_EQ(all.exitCode, 0) << all.output;
    EXPECT_NE(all.output.find("Found 2 cameras"), std::string::npos) << all.output;
    for (const OnvifDeviceEntry& device : m_devices)
        EXPECT_NE(all.output.find(device.address), std::string::npos) << all.output;

    // Logged in to the lenient device (onvif-util sends one nonce with every request).
    const ProgramResult network =
        m_lab->Run("tool",
                   {"sh", "-c",
                    "printf 'get network\\nget rtsp\\nquit\\n' | onvif-util -u admin -p admin " +
                        m_devices[1].address},
                   30s);
    EXPECT_NE(network.output.find(m_devices[1].serialNumber), std::string::npos) << network.output;
    for (const std::string& shown :
         {"IP Address: " + m_devices[1].address, "Gateway:    " + m_devices[1].gateway,
          "DNS:        " + m_devices[1].dnsServers.at(0), std::string("DHCP:       NO")})
        EXPECT_NE(network.output.find(shown), std::string::npos) << shown << "\n" << network.output;
    EXPECT_NE(network.output.find("rtsp://" + m_devices[1].address + "/Streaming/"),
              std::string::npos)
        << network.output;
    EXPECT_EQ(network.output.find("ERROR"), std::string::npos) << network.output;
}

// node-onvif finds the cameras by its own probes, and its init() logs in to each through the
// device and media services; a read of the network interfaces follows.
TEST_F(OnvifInterop, NodeOnvifDiscoversInitialisesAndReadsTheDevices) {
    const std::filesystem::path dir = QUORLIN_NPM_ONVIF_DIR;
    ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "node-onvif"))
        << "the npm node-onvif client is missing: run scripts/install-deps";
    const ProgramResult run = m_lab->Run(
        "tool",
        {"node", (dir / "node-onvif.js").string(), "--user", "admin", "--password", "admin"}, 30s);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<std::string> lines = Lines(run.output);
    EXPECT_NE(LineOf(lines, "found", "\"count\":2"), "") << run.output;
    EXPECT_EQ(LineOf(lines, "init-error", ""), "") << run.output;
    EXPECT_EQ(LineOf(lines, "read-error", ""), "") << run.output;
    for (const OnvifDeviceEntry& device : m_devices) {
        const std::string line = LineOf(lines, "device", device.endpoint);
        for (const std::string& shown :
             {"\"name\":\"" + device.serialNumber + "\"", "\"hardware\":\"" + device.model + "\"",
              "\"serialNumber\":\"" + device.serialNumber + "\"",
              "\"stream\":\"rtsp://" + device.address + "/Streaming/Channels/101\"",
              "\"snapshot\":\"http://" + device.address + ":8080/onvif/snapshot.jpg\"",
              "\"address\":\"" + device.address + "\""})
            EXPECT_NE(line.find(shown), std::string::npos) << shown << "\n" << run.output;
    }
}

// onvif-util sets a new address with SetNetworkInterfaces (its parameters in the schema's
// namespace, which this loose device takes) and reboots the camera, which says Hello from its
// new address once it is back.
TEST_F(OnvifInterop, OnvifUtilMovesADeviceWhichSaysHelloWhenItIsBack) {
    std::optional<GroupListener> listener;
    {
        const NamespaceScope inTool = m_lab->Enter("tool");
        listener.emplace(false, "eth0", "192.0.2.10");
    }
    ASSERT_TRUE(listener->Joined());
    const ProgramResult set =
        m_lab->Run("tool",
                   {"sh", "-c",
                    "printf 'set ip_address 192.0.2.32\\nquit\\n' | onvif-util -u admin -p admin " +
                        m_devices[1].address},
                   30s);
    EXPECT_NE(set.output.find("IP Address has been changed"), std::string::npos) << set.output;
    EXPECT_EQ(set.output.find("ERROR"), std::string::npos) << set.output;

    const auto hello = listener->WaitFor(
        [&](const std::string& text, const std::string& from) {
            return from == "192.0.2.32" && text.find("/discovery/Hello<") != std::string::npos &&
                   text.find(m_devices[1].endpoint) != std::string::npos;
        },
        5s);
    ASSERT_TRUE(hello) << "no Hello from the new address";
    EXPECT_NE(hello->find("http://192.0.2.32:8080/onvif/device_service"), std::string::npos)
        << *hello;
    const std::vector<std::string> restarts = Logged("onvif-restart");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(JsonField(restarts[0], "ip"), "192.0.2.32");
}

}  // namespace
}  // namespace quorlin::devsim::onvif
