// Fleet files: every element and attribute, defaults, generated devices, recorded nodes, and
// the files that must be refused with a message saying where.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DemoFleet.h"
#include "DeviceRecord.h"
#include "DevsimProcess.h"
#include "FleetLoader.h"
#include "HostileXml.h"
#include "OnvifDevices.h"
#include "Options.h"
#include "SimulatorFixtures.h"

using namespace quorlin::devsim;
using quorlin::test::Fleet;

namespace {

FleetResult Load(const std::string& xml, bool allowAny = false) {
    return LoadFleetText(xml, FleetOptions{allowAny});
}

}  // namespace

TEST(Fleet, FullDeviceTakesEveryField) {
    // Every element a Device can hold, each with every attribute it takes, in one device.
    const auto result = Load(Fleet(R"(
        <Device>
            <Eth0 IP="127.30.0.2" Mask="255.255.255.0" GW="127.30.0.1" DNS1="1.1.1.1" DNS2="9.9.9.9" MAC="00:1A:2b:3c:4d:5e" />
            <Wifi IP="127.31.0.2" Mask="255.0.0.0" GW="" DNS1="" DNS2="" MAC="01:02:03:04:05:06" />
            <G3 IP="" Mask="" GW="" DNS1="" DNS2="" MAC="" />
            <Port Private="34567" Http="8080" Rtsp="65535" />
            <SN A="0262ABC" />
            <User U="admin" P="pw" />
            <Model A="IPC-HX1100" />
            <Version Major="2" Minor="10" />
            <BuildDate Year="2014" Month="7" Day="5" />
            <Behaviour Sensor="IMX138" SensorEntry="9" LoginFailures="2" ConfigFails="1"
                       ModifyFails="3" ReplyDelayMs="40" Duplicates="2" Malformed="magic"
                       MalformedReply="Config" />
        </Device>)"));
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.devices.size(), 1u);
    const DeviceEntry& d = result.devices[0];
    EXPECT_EQ(FieldText(d.record.Eth0.IP), "127.30.0.2");
    EXPECT_EQ(FieldText(d.record.Eth0.Mask), "255.255.255.0");
    EXPECT_EQ(FieldText(d.record.Eth0.GW), "127.30.0.1");
    EXPECT_EQ(FieldText(d.record.Eth0.DNS1), "1.1.1.1");
    EXPECT_EQ(FieldText(d.record.Eth0.DNS2), "9.9.9.9");
    // A MAC written in mixed case comes back in lower case.
    EXPECT_EQ(MacText(d.record.Eth0.MAC), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(FieldText(d.record.Wifi.IP), "127.31.0.2");
    EXPECT_EQ(MacText(d.record.Wifi.MAC), "01:02:03:04:05:06");
    // An empty MAC is stored as all zeros.
    EXPECT_EQ(MacText(d.record.G3.MAC), "00:00:00:00:00:00");
    EXPECT_EQ(d.record.Port.Private, 34567);
    EXPECT_EQ(d.record.Port.Http, 8080);
    // 65535, the largest port, is accepted.
    EXPECT_EQ(d.record.Port.Rtsp, 65535);
    EXPECT_EQ(FieldText(d.record.SN), "0262ABC");
    EXPECT_EQ(FieldText(d.record.User.U), "admin");
    EXPECT_EQ(FieldText(d.record.User.P), "pw");
    EXPECT_EQ(FieldText(d.record.Model), "IPC-HX1100");
    // Version and BuildDate combine into one text, with month and day zero-padded to two digits.
    EXPECT_EQ(VersionText(d.record), "V2.10 build 2014-07-05");
    EXPECT_EQ(d.behaviour.sensor, "IMX138");
    EXPECT_EQ(d.behaviour.sensorEntry, 9);
    EXPECT_EQ(d.behaviour.loginFailures, 2);
    EXPECT_EQ(d.behaviour.configFails, 1);
    EXPECT_EQ(d.behaviour.modifyFails, 3);
    EXPECT_EQ(d.behaviour.replyDelayMs, 40);
    EXPECT_EQ(d.behaviour.duplicates, 2);
    EXPECT_EQ(d.behaviour.malformed, Malformation::Magic);
    EXPECT_EQ(d.behaviour.malformedReply, ReplyKind::Config);
}

TEST(Fleet, BehaviourAsChildElementsAndDefaults) {
    // Behaviour values may also be given as child elements whose text is the value.
    const auto result = Load(Fleet(R"(
        <Device><Eth0 IP="127.30.0.2" /><Behaviour><Sensor>OV9712</Sensor><Flood>5</Flood></Behaviour></Device>
        <Device><Eth0 IP="127.30.0.3" /></Device>)"));
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.devices.size(), 2u);
    EXPECT_EQ(result.devices[0].behaviour.sensor, "OV9712");
    EXPECT_EQ(result.devices[0].behaviour.flood, 5);
    const DeviceEntry& plain = result.devices[1];
    EXPECT_FALSE(plain.behaviour.sensor.has_value());
    EXPECT_EQ(plain.behaviour.duplicates, 1);
    EXPECT_EQ(plain.behaviour.malformed, Malformation::None);
    // Defaults: a usable, unique device from an address alone.
    EXPECT_EQ(FieldText(plain.record.Eth0.Mask), "255.0.0.0");
    EXPECT_EQ(FieldText(plain.record.Eth0.GW), "127.0.0.1");
    EXPECT_EQ(FieldText(plain.record.Eth0.DNS1), "127.0.0.1");
    EXPECT_EQ(FieldText(plain.record.Eth0.DNS2), "127.0.0.1");
    EXPECT_EQ(plain.record.Port.Private, 8000);
    EXPECT_EQ(FieldText(plain.record.SN), "SIM030000003");
    EXPECT_EQ(MacText(plain.record.Eth0.MAC), "02:51:7f:1e:00:03");
    EXPECT_EQ(FieldText(plain.record.Model), "IPC-SIM");
}

TEST(Fleet, GenerateMakesDistinctDevices) {
    // Count must produce 300 devices, so the addresses cross /24 boundaries. Children of Generate
    // apply to every device it makes.
    const auto result = Load(Fleet(R"(
        <Device><Eth0 IP="127.30.0.1" /></Device>
        <Generate Type="DVR" Count="300" FirstIP="127.30.1.250">
            <Port Private="9000" Http="81" Rtsp="555" />
            <User U="op" P="x" />
            <Behaviour LoginFailures="1" />
        </Generate>
        <Generate Type="IPC" Count="2" FirstIP="127.30.9.1" SNPrefix="0262"><Model A="IPC-CAM" /></Generate>)"));
    ASSERT_TRUE(result.Ok()) << result.error;
    // One plain device, 300 DVRs and 2 IPCs.
    ASSERT_EQ(result.devices.size(), 303u);
    const DeviceEntry& first = result.devices[1];
    EXPECT_EQ(FieldText(first.record.Eth0.IP), "127.30.1.250");
    EXPECT_EQ(FieldText(first.record.Model), "DVR-SIM");
    EXPECT_EQ(FieldText(first.record.SN), "DVR030001250");
    EXPECT_EQ(first.record.Port.Private, 9000);
    EXPECT_EQ(FieldText(first.record.User.U), "op");
    EXPECT_EQ(first.behaviour.loginFailures, 1);
    // .255 and .0 are skipped when the count runs over a /24.
    EXPECT_EQ(FieldText(result.devices[5].record.Eth0.IP), "127.30.1.254");
    EXPECT_EQ(FieldText(result.devices[6].record.Eth0.IP), "127.30.2.1");
    EXPECT_EQ(FieldText(result.devices[301].record.SN), "0262030009001");
    EXPECT_EQ(FieldText(result.devices[302].record.Model), "IPC-CAM");
}

TEST(Fleet, ProtocolChoosesHowADeviceIsPlayed) {
    // Protocol may be set on Device, Node or Generate. Without it a device is played as quorlin.
    // Behaviour mixes attributes and a child element.
    const auto result = Load(Fleet(R"(
        <Device><Eth0 IP="127.30.0.2" /></Device>
        <Device Protocol="onvif"><Eth0 IP="127.30.0.3" Mask="255.255.0.0" /><Port Private="8080" />
            <Behaviour ServiceSilent="1" RepeatedNonces="1" RebootNeeded="0"
                LooseNamespaces="1" IPv6="off" /></Device>
        <Node Protocol="quorlin"><Eth0 IP="127.30.0.4" /></Node>
        <Generate Protocol="onvif" Type="NVR" Count="2" FirstIP="127.30.1.1">
            <Behaviour Faults="GetNetworkInterfaces, GetDNS" RebootMs="1500">
            <RebootNeeded>1</RebootNeeded>
            </Behaviour></Generate>)"));
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.devices.size(), 5u);
    const DeviceProtocol expected[] = {DeviceProtocol::Quorlin, DeviceProtocol::Onvif,
                                       DeviceProtocol::Quorlin, DeviceProtocol::Onvif,
                                       DeviceProtocol::Onvif};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(result.devices[i].protocol, expected[i]) << i;

    // What the ONVIF simulator is given: the record and the ONVIF behaviour.
    const auto silent = OnvifEntryOf(result.devices[1], false);
    EXPECT_EQ(silent.address, "127.30.0.3");
    EXPECT_EQ(silent.prefixLength, 16);
    EXPECT_EQ(silent.servicePort, 8080);
    EXPECT_EQ(silent.serialNumber, "SIM030000003");
    EXPECT_TRUE(silent.serviceSilent);
    // RepeatedNonces="1" turns rejectRepeatedNonce off. The recorder, which leaves it unset,
    // rejects repeated nonces.
    EXPECT_FALSE(silent.rejectRepeatedNonce);
    EXPECT_FALSE(silent.rebootNeeded);
    EXPECT_TRUE(silent.looseNamespaces);
    // IPv6="off" clears it, and a device that leaves it unset keeps it on.
    EXPECT_FALSE(result.devices[1].behaviour.ipv6);
    EXPECT_TRUE(result.devices[3].behaviour.ipv6);
    EXPECT_TRUE(silent.loopbackOnly);
    const auto recorder = OnvifEntryOf(result.devices[3], true);
    EXPECT_FALSE(recorder.serviceSilent);
    EXPECT_TRUE(recorder.rejectRepeatedNonce);
    EXPECT_TRUE(recorder.rebootNeeded);
    EXPECT_FALSE(recorder.looseNamespaces);
    EXPECT_EQ(recorder.rebootTime, std::chrono::milliseconds(1500));
    EXPECT_EQ(silent.rebootTime, std::chrono::milliseconds(0));
    EXPECT_FALSE(recorder.loopbackOnly);
    // Type NVR is announced as NetworkVideoStorage.
    EXPECT_EQ(recorder.types.at(0).local, "NetworkVideoStorage");
    EXPECT_TRUE(silent.faults.empty());
    // Fault names are split at commas with the spaces around them trimmed, and collected as a set.
    EXPECT_EQ(recorder.faults,
              (std::set<std::string, std::less<>>{"GetDNS", "GetNetworkInterfaces"}));
}

TEST(Fleet, RecordedNodesPlayTheirDevices) {
    // A Node pasted into a Device, a Node standing in the fleet, and a whole recorded file.
    const std::string node = R"(<Node>
        <Eth0 IP="127.30.0.9" Mask="255.255.0.0" GW="127.30.0.1" DNS1="" DNS2="" MAC="00:1a:2b:3c:4d:5e" />
        <Wifi IP="" Mask="" GW="" DNS1="" DNS2="" MAC="00:00:00:00:00:00" />
        <G3 IP="" Mask="" GW="" DNS1="" DNS2="" MAC="00:00:00:00:00:00" />
        <Port Private="34567" Http="80" Rtsp="554" />
        <SN A="0262XYZ" /><User U="admin" P="" /><Model A="IPC-X" /></Node>)";
    // The same Node is loaded inside a Device, where a Behaviour may follow it, and standing alone
    // in the fleet. Both give the same record.
    for (const std::string& xml :
         {Fleet("<Device>" + node + "<Behaviour Sensor=\"OV9712\" /></Device>"), Fleet(node)}) {
        const auto result = Load(xml);
        ASSERT_TRUE(result.Ok()) << result.error;
        ASSERT_EQ(result.devices.size(), 1u);
        EXPECT_EQ(FieldText(result.devices[0].record.SN), "0262XYZ");
        // An empty password stays empty; no default is put in its place.
        EXPECT_EQ(FieldText(result.devices[0].record.User.P), "");
        EXPECT_EQ(result.devices[0].record.Port.Private, 34567);
    }
    // The recorded file is read from the directory named by QUORLIN_TEST_DATA.
    const std::string recorded =
        std::string(std::getenv("QUORLIN_TEST_DATA")) + "/devsim/Discovery.Xml";
    const auto result = LoadFleetFile(recorded, {});
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.devices.size(), 2u);
    // The password keeps its ampersand through loading.
    EXPECT_EQ(FieldText(result.devices[0].record.User.P), "s&cret");
    EXPECT_EQ(result.devices[0].record.Port.Rtsp, 65535);
    EXPECT_EQ(MacText(result.devices[1].record.Eth0.MAC), "ab:cd:ef:01:02:03");
    EXPECT_EQ(FieldText(result.devices[1].record.Wifi.IP), "10.1.2.3");
}

TEST(Fleet, TextOfFullWidthHasNoTerminator) {
    // 48 characters fill the SN field with no terminator, and FieldText must stop at the field's
    // width. Model, by contrast, refuses 33 characters.
    const std::string serial(48, 'S');
    const auto result =
        Load(Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><SN A=\"" + serial + "\" /></Device>"));
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_EQ(FieldText(result.devices[0].record.SN), serial);
}

TEST(Fleet, BadFilesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::string xml;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"not xml", "<Fleet><Device>", "not well-formed"},
        {"wrong root", "<Devices />", "root element must be Fleet"},
        {"empty fleet", "<Fleet />", "no devices"},
        {"unknown element", Fleet("<Gadget />"), "unknown element"},
        {"no address", Fleet("<Device><Port Private=\"1\" /></Device>"), "Eth0 needs an IP"},
        {"bad address", Fleet("<Device><Eth0 IP=\"127.0.0.256\" /></Device>"), "Eth0 needs an IP"},
        {"outside loopback", Fleet("<Device><Eth0 IP=\"192.168.1.10\" /></Device>"),
         "outside 127.0.0.0/8"},
        {"shared endpoint",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /></Device><Device><Eth0 IP=\"127.30.0.2\" "
               "/></Device>"),
         "shares address and port"},
        {"same identity",
         Fleet(
             "<Device><Eth0 IP=\"127.30.0.2\" MAC=\"00:00:00:00:00:01\" /><SN A=\"X\" /></Device>"
             "<Device><Eth0 IP=\"127.30.0.3\" MAC=\"00:00:00:00:00:01\" /><SN A=\"X\" /></Device>"),
         "serial number and MAC"},
        {"port zero", Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Port Private=\"0\" /></Device>"),
         "must not be 0"},
        {"port not a number",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Port Private=\"80x\" /></Device>"), "Private"},
        {"port too large",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Port Private=\"65536\" /></Device>"), "Private"},
        {"bad mac", Fleet("<Device><Eth0 IP=\"127.30.0.2\" MAC=\"00:11:22:33:44\" /></Device>"),
         "MAC"},
        {"text too long",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Model A=\"" + std::string(33, 'M') +
               "\" /></Device>"),
         "longer than 32"},
        {"misspelt attribute", Fleet("<Device><Eth0 IP=\"127.30.0.2\" Gateway=\"x\" /></Device>"),
         "unknown attribute Gateway"},
        {"sensor entry 10",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour SensorEntry=\"10\" /></Device>"),
         "SensorEntry"},
        {"negative failures",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour LoginFailures=\"-1\" /></Device>"),
         "LoginFailures"},
        {"zero duplicates",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour Duplicates=\"0\" /></Device>"),
         "Duplicates"},
        {"flood too large",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour Flood=\"10001\" /></Device>"),
         "Flood"},
        {"unknown malformation",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour Malformed=\"weird\" /></Device>"),
         "unknown kind"},
        {"unknown malformed reply",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour MalformedReply=\"Hello\" /></Device>"),
         "MalformedReply: unknown reply 'Hello'"},
        {"unknown behaviour",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour Sleepy=\"1\" /></Device>"),
         "unknown behaviour Sleepy"},
        {"generate without count", Fleet("<Generate Type=\"IPC\" FirstIP=\"127.30.0.2\" />"),
         "Count"},
        {"generate count zero",
         Fleet("<Generate Type=\"IPC\" Count=\"0\" FirstIP=\"127.30.0.2\" />"), "Count"},
        {"generate without type", Fleet("<Generate Count=\"2\" FirstIP=\"127.30.0.2\" />"), "Type"},
        {"generate bad first", Fleet("<Generate Type=\"IPC\" Count=\"2\" FirstIP=\"x\" />"),
         "FirstIP"},
        {"generate leaves loopback",
         Fleet("<Generate Type=\"IPC\" Count=\"3\" FirstIP=\"127.255.255.253\" />"),
         "outside 127.0.0.0/8"},
        {"unknown protocol", Fleet("<Device Protocol=\"rtsp\"><Eth0 IP=\"127.30.0.2\" /></Device>"),
         "Device 1 (line 1): attribute Protocol: 'rtsp' is not quorlin or onvif"},
        {"protocol in capitals",
         Fleet("<Generate Protocol=\"ONVIF\" Type=\"IPC\" Count=\"1\" FirstIP=\"127.30.0.2\" />"),
         "attribute Protocol: 'ONVIF'"},
        {"our behaviour on an onvif device",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" />\n"
               "<Behaviour LoginFailures=\"1\" /></Device>"),
         "Device 1 Behaviour (line 2): LoginFailures does not apply to an ONVIF device"},
        {"onvif behaviour on our device",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour ServiceSilent=\"1\" /></Device>"),
         "ServiceSilent applies to ONVIF devices only"},
        {"onvif behaviour out of range",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" /><Behaviour "
               "RebootNeeded=\"2\" /></Device>"),
         "RebootNeeded: '2' is not a number from 0 to 1"},
        {"a fault on an operation the device does not answer",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" /><Behaviour "
               "Faults=\"GetDNS,GetDSN\" /></Device>"),
         "Faults: 'GetDSN' is not an operation the device answers"},
        {"a reboot of more than ten minutes",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" /><Behaviour "
               "RebootMs=\"600001\" /></Device>"),
         "RebootMs: '600001' is not a number from 0 to 600000"},
        {"ipv6 neither on nor off",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" /><Behaviour "
               "IPv6=\"no\" /></Device>"),
         "IPv6: 'no' is not on or off"},
        {"a fault named twice",
         Fleet("<Device Protocol=\"onvif\"><Eth0 IP=\"127.30.0.2\" /><Behaviour "
               "Faults=\"GetDNS,GetDNS\" /></Device>"),
         "Faults: 'GetDNS' is named twice"},
        {"faults on our device",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /><Behaviour Faults=\"GetDNS\" /></Device>"),
         "Faults applies to ONVIF devices only"},
        {"onvif and our device on one address and port",
         Fleet("<Device><Eth0 IP=\"127.30.0.2\" /></Device><Device Protocol=\"onvif\"><Eth0 "
               "IP=\"127.30.0.2\" MAC=\"00:00:00:00:00:01\" /></Device>"),
         "shares address and port"},
        {"generate with ip",
         Fleet("<Generate Type=\"IPC\" Count=\"2\" FirstIP=\"127.30.0.2\"><Eth0 IP=\"127.30.0.9\" "
               "/></Generate>"),
         "FirstIP"},
    };
    // A refused file yields no devices at all, never the part before the fault.
    for (const auto& c : cases) {
        const auto result = Load(c.xml);
        EXPECT_FALSE(result.Ok()) << c.name;
        EXPECT_NE(result.error.find(c.expected), std::string::npos)
            << c.name << ": " << result.error;
        EXPECT_TRUE(result.devices.empty()) << c.name;
    }
}

TEST(Fleet, AnyAddressOnlyWhenAllowed) {
    const std::string xml = Fleet("<Device><Eth0 IP=\"10.200.0.2\" /></Device>");
    EXPECT_FALSE(Load(xml).Ok());
    EXPECT_TRUE(Load(xml, true).Ok());
}

TEST(Fleet, MissingFileNamesThePath) {
    // The error must name the path it could not read.
    const auto result = LoadFleetFile("/nonexistent/fleet.xml", {});
    EXPECT_NE(result.error.find("/nonexistent/fleet.xml"), std::string::npos);
}

TEST(Fleet, DemoFleetHasEveryTypeAndTwoSensorCameras) {
    const auto result = LoadFleetText(kDemoFleet, {});
    ASSERT_TRUE(result.Ok()) << result.error;
    EXPECT_GE(result.devices.size(), 10u);
    // Counts of devices per DeviceType, indexed by the type's integer value.
    int types[5] = {};
    std::vector<std::string> sensors;
    for (const auto& d : result.devices) {
        ++types[static_cast<int>(DeviceTypeOf(d.record))];
        // Sensor cameras are IPCs whose serial starts with 0262 and that have a sensor set,
        // collected in fleet order.
        if (DeviceTypeOf(d.record) == DeviceType::IPC && SerialPrefix(d.record) == "0262" &&
            d.behaviour.sensor) {
            sensors.push_back(*d.behaviour.sensor);
        }
    }
    EXPECT_EQ(types[static_cast<int>(DeviceType::Unknown)], 0);
    for (auto type : {DeviceType::IPC, DeviceType::DVR, DeviceType::DEC, DeviceType::NVR}) {
        EXPECT_GT(types[static_cast<int>(type)], 0);
    }
    EXPECT_EQ(sensors, (std::vector<std::string>{"OV9712", "IMX138"}));
}

TEST(Options, CommandLineSwitches) {
    Options options;
    std::string error;
    // --malformed takes a kind and a reply type joined by a colon, here Truncated for Config
    // replies.
    ASSERT_TRUE(ParseOptions({"--fleet", "f.xml", "--port", "0", "--log", "l", "--malformed",
                              "truncated:Config", "--flood", "7"},
                             options, error))
        << error;
    EXPECT_EQ(options.fleetPath, "f.xml");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.logPath, "l");
    EXPECT_EQ(options.malformed, Malformation::Truncated);
    EXPECT_EQ(options.malformedReply, ReplyKind::Config);

    // Entries 0 and 1 keep the default protocol. Entry 1 already has Magic, which the override
    // must replace. Entry 2 is ONVIF.
    std::vector<DeviceEntry> fleet(3);
    fleet[1].behaviour.malformed = Malformation::Magic;
    fleet[2].protocol = DeviceProtocol::Onvif;
    // Overrides replace the malformation, the spoilt reply and the flood on quorlin devices, even
    // where a device set its own. ONVIF devices are left as they were.
    ApplyOverrides(options, fleet);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fleet[i].behaviour.malformed, Malformation::Truncated);
        EXPECT_EQ(fleet[i].behaviour.malformedReply, ReplyKind::Config);
        EXPECT_EQ(fleet[i].behaviour.flood, 7);
    }
    EXPECT_EQ(fleet[2].behaviour.malformed, Malformation::None) << "not an ONVIF device's";
    EXPECT_EQ(fleet[2].behaviour.flood, 0);

    Options defaults;
    ASSERT_TRUE(ParseOptions({"--demo"}, defaults, error)) << error;
    // Ports left unset take these defaults.
    EXPECT_EQ(defaults.port, 41894);
    EXPECT_EQ(defaults.onvifDiscoveryPort, 3702);
    Options onvifPort;
    ASSERT_TRUE(ParseOptions({"--demo", "--onvif-discovery-port", "0"}, onvifPort, error));
    EXPECT_EQ(onvifPort.onvifDiscoveryPort, 0);
    Options hello;
    // --hello-to splits at the colon into address and port.
    ASSERT_TRUE(ParseOptions({"--demo", "--hello-to", "127.0.0.9:3702"}, hello, error));
    EXPECT_EQ(hello.helloAddress, "127.0.0.9");
    EXPECT_EQ(hello.helloPort, 3702);
    EXPECT_EQ(defaults.helloAddress, "");
    EXPECT_EQ(defaults.udpAddress, "127.0.0.1");
    EXPECT_FALSE(defaults.allowAnyAddress);
    EXPECT_EQ(defaults.malformed, std::nullopt);

    // Refused in turn: no fleet, both fleets, a missing value, a negative port, a port that is not
    // a number, a port above 65535, a missing port value, a flood over 10000, an unknown reply
    // kind, an unknown switch, and hello targets that are off loopback, multicast, without a port
    // or with port 0.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--demo", "--fleet", "f"},
        {"--fleet"},
        {"--demo", "--port", "-1"},
        {"--demo", "--port", "8o"},
        {"--demo", "--onvif-discovery-port", "65536"},
        {"--demo", "--onvif-discovery-port"},
        {"--demo", "--flood", "10001"},
        {"--demo", "--malformed", "magic:Hello"},
        {"--demo", "--verbose"},
        // Announcements never leave loopback but through a test namespace's card.
        {"--demo", "--hello-to", "192.0.2.1:3702"},
        {"--demo", "--hello-to", "239.255.255.250:3702"},
        {"--demo", "--hello-to", "127.0.0.1"},
        {"--demo", "--hello-to", "127.0.0.1:0"},
    };
    for (const auto& arguments : bad) {
        Options rejected;
        std::string why;
        EXPECT_FALSE(ParseOptions(arguments, rejected, why)) << arguments.size();
        // Every refusal must come with a reason.
        EXPECT_FALSE(why.empty());
    }
}

// Each hostile file is either parsed (whatever the fleet then lacks) or refused before parsing,
// with the reason.
TEST(Fleet, HostileFiles) {
    // Each hostile body is placed after a fleet that already holds one valid device, so a file
    // that parses is not refused merely for being empty.
    const quorlin::test::XmlFrame frame{"<Fleet><Device><Eth0 IP=\"127.0.0.9\" /></Device>",
                                        "</Fleet>", 1};
    for (const auto& hostile : quorlin::test::HostileXmlFiles(frame)) {
        const auto result = LoadFleetText(hostile.bytes, {});
        // A file counts as refused when the error cites the size or depth limits or malformed XML.
        // That must match exactly the files the corpus marks as not parsed.
        const bool refused = result.error.find("beyond the limits") != std::string::npos ||
                             result.error.find("not well-formed XML") != std::string::npos;
        EXPECT_EQ(refused, !hostile.parsed) << hostile.name << ": " << result.error;
        // A file that is not parsed must leave no devices.
        EXPECT_TRUE(hostile.parsed || result.devices.empty()) << hostile.name;
    }
}

TEST(Fleet, ALargerFileIsRefusedUnread) {
    const std::string path = ::testing::TempDir() + "quorlin-fleet-large.xml";
    // 2 << 20 spaces make the file 2097152 bytes plus the tags, past the 1048576 limit.
    quorlin::test::WriteFileBytes(path, "<Fleet>" + std::string(2 << 20, ' ') + "</Fleet>");
    const auto result = LoadFleetFile(path, {});
    // The error is exactly the size message, with no parse error after it.
    EXPECT_EQ(result.error, path + ": larger than 1048576 bytes");
    std::remove(path.c_str());
}

TEST(Fleet, TheSimulatorRefusesAHostileFileWithOneLine) {
    const std::string path = ::testing::TempDir() + "quorlin-fleet-deep.xml";
    // 40000 nested elements go far past the depth limit of 64.
    quorlin::test::WriteFileBytes(path,
                                  "<Fleet>" + quorlin::test::Repeat("<a>", 40000) + "</Fleet>");
    const auto result = quorlin::test::DevsimProcess::Run({"--fleet", path, "--port", "0"});
    EXPECT_EQ(result.exitCode, 2);
    // The simulator exits with 2 and prints one line, its own name followed by the loader's
    // message.
    EXPECT_EQ(result.output,
              "quorlin-devsim: " + path + ": beyond the limits: elements nested deeper than 64\n");
    std::remove(path.c_str());
}
