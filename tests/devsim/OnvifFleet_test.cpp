// quorlin-devsim playing a fleet of both protocols: each device answers only its own protocol's
// probe; the SDK's ONVIF client finds the ONVIF devices, reads back the records the fleet gave
// them and re-addresses one, and every request is in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DeviceClient.h"
#include "DeviceRecord.h"
#include "DevsimProcess.h"
#include "FleetLoader.h"
#include "RawSockets.h"
#include "SimulatorFixtures.h"
#include "Wire.h"
#include "onvif/LoopbackProbe.h"

namespace {

using namespace quorlin;
using namespace quorlin::netsdk::onvif;
using namespace quorlin::test;
using namespace std::chrono_literals;

// Every ReadDevice, SendModify and CallDevice below gets this 2000 ms limit, so a silent device
// fails the call instead of hanging the test.
const CallLimits kLimits{2000ms, nullptr};

// The fleet's devices of `protocol`, as the simulator loads them.
std::vector<DiscoveredDevice> Records(const std::string& fleet, devsim::DeviceProtocol protocol) {
    // The expected records come from the same loader the simulator uses, so Generate entries
    // expand exactly as the running fleet does. EXPECT rather than ASSERT is used because gtest's
    // fatal assertions only work in functions returning void.
    const devsim::FleetResult loaded = devsim::LoadFleetText(fleet, {});
    EXPECT_TRUE(loaded.Ok()) << loaded.error;
    std::vector<DiscoveredDevice> records;
    // Fleet order is kept, and devices of the other protocol are skipped.
    for (const devsim::DeviceEntry& device : loaded.devices) {
        if (device.protocol == protocol)
            records.push_back(device.record);
    }
    return records;
}

// The serial numbers of our protocol's replies to one probe.
std::multiset<std::string> OwnProtocolSerials(uint16_t port) {
    RawUdp udp;
    // Sequence 7 tags this probe, and replies carrying any other sequence are not counted. A
    // multiset keeps duplicates, so a device answering twice shows up as two entries.
    udp.Send(protocol::EncodeProbe(7), port);
    std::multiset<std::string> serials;
    for (const protocol::Bytes& datagram : udp.Collect()) {
        uint32_t sequence = 0;
        // A datagram that does not decode as a probe reply is ignored rather than failing the
        // test.
        if (const auto record = protocol::DecodeProbeReply(datagram, sequence);
            record && sequence == 7)
            serials.insert(std::string(FieldText(record->SN)));
    }
    return serials;
}

// Keeps the log lines whose JSON "operation" field equals `operation`. A line without that field
// never matches.
std::vector<std::string> WithOperation(const std::vector<std::string>& lines,
                                       const std::string& operation) {
    std::vector<std::string> matching;
    for (const std::string& line : lines) {
        if (JsonField(line, "operation") == operation)
            matching.push_back(line);
    }
    return matching;
}

TEST(OnvifFleet, EachDeviceAnswersItsOwnProtocolAndReadsBackItsRecord) {
    // The fleet holds five devices: one of our protocol, one fully described ONVIF recorder, two
    // generated ONVIF cameras without a user, and one ONVIF device that answers probes but not
    // service calls.
    const std::string fleet = Fleet(DeviceText("IPC-OWN", "127.49.0.2", "OWN-CAM") +
                                    R"(<Device Protocol="onvif">
             <Eth0 IP="127.49.0.3" Mask="255.255.0.0" GW="127.49.0.1" DNS1="127.0.0.53"
                   DNS2="127.0.0.54" MAC="00:1a:2b:3c:4d:01" />
             <Port Private="18181" Http="18181" Rtsp="8554" /><SN A="ONVIF-NVR" />
             <User U="admin" P="pw" /><Model A="NVR-0800" /><Version Major="2" Minor="10" />
             <BuildDate Year="2014" Month="7" Day="5" /></Device>
           <Generate Protocol="onvif" Type="IPC" Count="2" FirstIP="127.49.1.1" SNPrefix="GEN">
             <Port Private="18182" Http="18182" Rtsp="554" /><User U="" P="" /></Generate>
           <Device Protocol="onvif"><Eth0 IP="127.49.0.4" /><SN A="SILENT" />
             <Behaviour ServiceSilent="1" /></Device>)");
    // Discovery port 0 leaves the choice of port to the simulator, and the test reads it back
    // through OnvifPort.
    DevsimProcess sim(fleet, {"--onvif-discovery-port", "0"}, false);
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    EXPECT_EQ(sim.Devices(), 5);
    ASSERT_NE(sim.OnvifPort(), 0);

    // Of the five devices, only the own-protocol one may answer our protocol's probe.
    EXPECT_EQ(OwnProtocolSerials(sim.Port()), (std::multiset<std::string>{"OWN-CAM"}));

    const auto found = ProbeOnLoopback(sim.OnvifPort(), 800ms);
    // Four ONVIF devices match, including SILENT, because it still answers probes.
    ASSERT_EQ(found.size(), 4u);
    const std::vector<Credentials> tried{{"admin", "pw"}};
    std::vector<DiscoveredDevice> read;
    for (const auto& [endpoint, match] : found) {
        // Each match is read through its service address with admin/pw. The own-protocol device
        // must never appear among these results.
        read.push_back(ReadDevice(match, *PickXAddr(match.xaddrs), tried, kLimits));
        EXPECT_NE(std::string(FieldText(read.back().SN)), "OWN-CAM");
    }
    for (const DiscoveredDevice& expected : Records(fleet, devsim::DeviceProtocol::Onvif)) {
        const std::string serial(FieldText(expected.SN));
        const auto same = std::find_if(read.begin(), read.end(), [&](const DiscoveredDevice& r) {
            return FieldText(r.SN) == serial;
        });
        if (serial == "SILENT") {
            // Known only from its probe match: its address, and its endpoint as serial number.
            EXPECT_EQ(same, read.end());
            continue;
        }
        ASSERT_NE(same, read.end()) << serial;
        // The whole struct is compared byte for byte, so text fields must also agree past their
        // terminators. The streamed fields help tell which part differs.
        EXPECT_EQ(std::memcmp(&*same, &expected, sizeof expected), 0)
            << serial << ": " << FieldText(same->Eth0.IP) << " " << FieldText(same->Model) << " "
            << FieldText(same->User.U) << " " << same->Port.Http;
    }

    const auto probes = sim.Events("onvif-probe");
    ASSERT_EQ(probes.size(), 2u) << "a probe for transmitters and one for every device";
    // The first probe is valid and matches three devices, while the second matches all four ONVIF
    // devices.
    ExpectLogged(probes, {{0, "valid", "true"}, {0, "matches", "3"}, {1, "matches", "4"}});
    const auto requests = sim.Events("onvif");
    const auto information = WithOperation(requests, "GetDeviceInformation");
    // The recorder refuses the anonymous try; the generated cameras have no user.
    EXPECT_EQ(information.size(), 4u);
    std::multiset<std::string> outcomes;
    for (const std::string& line : information)
        outcomes.insert(JsonField(line, "device").value_or("") + " " +
                        JsonField(line, "outcome").value_or(""));
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"GEN049001001 ok", "GEN049001002 ok",
                                                    "ONVIF-NVR ok", "ONVIF-NVR refused"}));
    // The only own-protocol probe comes from OwnProtocolSerials above, and the ONVIF client sends
    // none.
    EXPECT_EQ(sim.Events("probe").size(), 1u) << "our protocol's own probe only";
}

TEST(OnvifFleet, AnOnvifDeviceIsReaddressedAndFoundAtItsNewAddress) {
    const std::string fleet =
        Fleet(DeviceText("IPC-OWN", "127.49.2.3", "OWN-CAM") +
              R"(<Device Protocol="onvif"><Eth0 IP="127.49.2.2" /><Port Private="18183" />
             <SN A="MOVER" /><User U="admin" P="pw" /></Device>)");
    DevsimProcess sim(fleet, {"--onvif-discovery-port", "0"}, false);
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    auto found = ProbeOnLoopback(sim.OnvifPort(), 700ms);
    ASSERT_EQ(found.size(), 1u);
    // This is the address the device answered at before the move; it is used later to prove
    // nothing answers there.
    const XAddr before = *PickXAddr(found.begin()->second.xaddrs);
    const std::vector<Credentials> tried{{"admin", "pw"}};
    const DiscoveredDevice record = ReadDevice(found.begin()->second, before, tried, kLimits);
    ASSERT_STREQ(record.SN, "MOVER");

    // A null outcome means the request must be refused before any SetNetworkInterfaces reaches the
    // device log.
    struct Refusal {
        const char* name;
        const char* password;
        const char* ip;
        const char* outcome;  // of its SetNetworkInterfaces, when one reaches the device
    };
    // Order matters because the log accumulates across cases: the wrong-password case must run
    // first, while no SetNetworkInterfaces has been logged yet.
    const Refusal refusals[] = {
        {"wrong password", "nope", "127.49.3.2", nullptr},
        // Without --allow-any-address the device stays on loopback, as ours do.
        {"off loopback", "pw", "192.0.2.9", "fault"},
    };
    for (const Refusal& refusal : refusals) {
        // Each case starts from the record as read, changing only the password and the target
        // address.
        DiscoveredDevice change = record;
        std::strcpy(change.User.P, refusal.password);
        std::strcpy(change.Eth0.IP, refusal.ip);
        EXPECT_FALSE(SendModify(before, change, kLimits)) << refusal.name;
        const auto sets = WithOperation(sim.Events("onvif"), "SetNetworkInterfaces");
        if (refusal.outcome) {
            ASSERT_FALSE(sets.empty()) << refusal.name;
            // back() is the most recent SetNetworkInterfaces, which is the one this case caused.
            EXPECT_EQ(JsonField(sets.back(), "outcome"), refusal.outcome) << refusal.name;
        } else {
            EXPECT_TRUE(sets.empty()) << refusal.name;
        }
    }

    DiscoveredDevice change = record;
    std::strcpy(change.Eth0.IP, "127.49.3.2");
    std::strcpy(change.Eth0.Mask, "255.255.255.0");
    std::strcpy(change.Eth0.GW, "127.49.3.1");
    ASSERT_TRUE(SendModify(before, change, kLimits));
    // The device restarts at its new address only after it has replied, so the test waits for the
    // restart to appear in the log before probing again.
    ASSERT_TRUE(sim.WaitForLog([](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (JsonField(line, "event") == "onvif-restart")
                return true;
        }
        return false;
    }));
    const auto restarts = sim.Events("onvif-restart");
    ExpectLogged(restarts, {{0, "device", "MOVER"}, {0, "ip", "127.49.3.2"}, {0, "moved", "true"}});

    // A fresh probe is needed because the old match still points at the previous address.
    found = ProbeOnLoopback(sim.OnvifPort(), 700ms);
    ASSERT_EQ(found.size(), 1u);
    const XAddr after = *PickXAddr(found.begin()->second.xaddrs);
    EXPECT_EQ(after.host, "127.49.3.2");
    const DiscoveredDevice moved = ReadDevice(found.begin()->second, after, tried, kLimits);
    EXPECT_STREQ(moved.Eth0.IP, "127.49.3.2");
    EXPECT_STREQ(moved.Eth0.Mask, "255.255.255.0");
    EXPECT_STREQ(moved.Eth0.GW, "127.49.3.1");
    EXPECT_STREQ(moved.SN, "MOVER");
    // The old address must now be unreachable, which proves the device moved rather than being
    // duplicated.
    EXPECT_EQ(CallDevice(before, Operation::GetDeviceInformation,
                         EmptyRequestBody(Operation::GetDeviceInformation), &tried[0], kLimits)
                  .status,
              CallStatus::Unreachable)
        << "nothing answers at the old address";
    // Moving the ONVIF device leaves the own-protocol device answering exactly as before.
    EXPECT_EQ(OwnProtocolSerials(sim.Port()), (std::multiset<std::string>{"OWN-CAM"}));
}

}  // namespace
