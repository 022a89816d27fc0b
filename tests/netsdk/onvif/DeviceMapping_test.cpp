// How an ONVIF device's answers fill the record the tool lists.
#include "DeviceMapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Namespaces.h"

namespace quorlin::netsdk::onvif {
namespace {

// A camera's probe match. The endpoint is a urn:uuid, the types name a video transmitter, and the
// scopes include a hardware scope. Its only XAddr is plain HTTP on an IPv4 address with port 8080.
ProbeMatch Camera() {
    return {"urn:uuid:4d454930-0000-1000-8000-bcbac2e1f0a3",
            {{ns::kNetworkWsdl, "NetworkVideoTransmitter"}, {ns::kDeviceWsdl, "Device"}},
            {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/hardware/DS-2CD"},
            {"http://192.0.2.64:8080/onvif/device_service"},
            1};
}

// The answers the camera gives once logged in: identity, two interfaces with eth0 second, one
// gateway, three DNS servers and three protocols.
DeviceSettings CameraSettings() {
    DeviceSettings settings;
    settings.information = {"Acme", "DS-2CD2142FWD-I", "V5.5.3 build 180507", "DS0001", "88"};
    // eth0 carries the XAddr's address and a prefix of 23. The test below expects its values in
    // the record, not those of the wlan0 entry listed first.
    settings.interfaces = {{"wlan0", false, "00:00:00:00:00:01", true, false, "198.51.100.1", 24},
                           {"eth0", true, "BC:BA:C2:E1:F0:A3", true, false, "192.0.2.64", 23}};
    settings.gateways = {"192.0.2.1"};
    settings.dnsServers = {"192.0.2.53", "198.51.100.53", "203.0.113.53"};
    // HTTP lists 8080 before 80, and the record's Http port below is 8080.
    settings.protocols = {
        {"HTTPS", true, {443}}, {"HTTP", true, {8080, 80}}, {"RTSP", true, {554}}};
    return settings;
}

TEST(DeviceMapping, ReadDeviceFillsTheRecord) {
    const XAddr xaddr = *PickXAddr(Camera().xaddrs);
    const Credentials login{"admin", "secret"};
    const DiscoveredDevice d = MapDevice(Camera(), xaddr, CameraSettings(), &login);
    EXPECT_STREQ(d.Eth0.IP, "192.0.2.64");
    // A prefix of 23 is 22 + 1 set bits: 255.255.254.0.
    EXPECT_STREQ(d.Eth0.Mask, "255.255.254.0");
    EXPECT_STREQ(d.Eth0.GW, "192.0.2.1");
    EXPECT_STREQ(d.Eth0.DNS1, "192.0.2.53");
    EXPECT_STREQ(d.Eth0.DNS2, "198.51.100.53");
    const uint8_t mac[6] = {0xbc, 0xba, 0xc2, 0xe1, 0xf0, 0xa3};
    EXPECT_EQ(std::memcmp(d.Eth0.MAC, mac, 6), 0);
    // The private port is the XAddr's 8080. The RTSP port is the one RTSP entry, 554.
    EXPECT_EQ(d.Port.Private, 8080);
    EXPECT_EQ(d.Port.Http, 8080);
    EXPECT_EQ(d.Port.Rtsp, 554);
    EXPECT_STREQ(d.SN, "DS0001");
    EXPECT_STREQ(d.Model, "IPC-DS-2CD2142FWD-I");
    // "V5.5.3" gives major 5 in the upper 16 bits and minor 5 in the lower, and the third number
    // is not kept. "build 180507" reads as 18-05-07: 2018 << 16 | 5 << 8 | 7.
    EXPECT_EQ(d.Version, (5u << 16) | 5u);
    EXPECT_EQ(d.BuildDate, (2018u << 16) | (5u << 8) | 7u);
    EXPECT_STREQ(d.User.U, "admin");
    EXPECT_STREQ(d.User.P, "secret");

    // With no credentials, the record's login fields stay empty.
    const DiscoveredDevice anonymous = MapDevice(Camera(), xaddr, CameraSettings(), nullptr);
    EXPECT_STREQ(anonymous.User.U, "");
    EXPECT_STREQ(anonymous.User.P, "");
}

// A MAC is read whole or not at all: half of one would name another device's card.
TEST(DeviceMapping, AHardwareAddressThatIsNotAMacLeavesTheMacUnsaid) {
    const XAddr xaddr = *PickXAddr(Camera().xaddrs);
    // Cases that each leave all six bytes zero: a non-hex group, only five groups, and seven
    // groups.
    for (const char* text : {"BC:BA:C2:zz:F0:A3", "BC:BA:C2:E1:F0", "BC:BA:C2:E1:F0:A3:01"}) {
        DeviceSettings settings = CameraSettings();
        settings.interfaces[1].hwAddress = text;
        const DiscoveredDevice d = MapDevice(Camera(), xaddr, settings, nullptr);
        const uint8_t unsaid[6] = {};
        EXPECT_EQ(std::memcmp(d.Eth0.MAC, unsaid, 6), 0) << text;
    }
    // Dashes as separators and lower-case hex are read like the colon form.
    DeviceSettings dashes = CameraSettings();
    dashes.interfaces[1].hwAddress = "bc-ba-c2-e1-f0-a3";
    const uint8_t mac[6] = {0xbc, 0xba, 0xc2, 0xe1, 0xf0, 0xa3};
    EXPECT_EQ(std::memcmp(MapDevice(Camera(), xaddr, dashes, nullptr).Eth0.MAC, mac, 6), 0);
}

TEST(DeviceMapping, LongTextsAreCutToTheirFieldAndBadAddressesLeftOut) {
    DeviceSettings settings = CameraSettings();
    // Inputs for each cut and fallback: a 40-character model, no serial, an IPv6 gateway, and DNS
    // text that is no address.
    settings.information.model = std::string(40, 'M');
    settings.information.serialNumber.clear();
    settings.gateways = {"fe80::1"};
    settings.dnsServers = {"not.an.address.at.all"};
    const Credentials longLogin{std::string(40, 'u'), std::string(20, 'p')};
    const DiscoveredDevice d =
        MapDevice(Camera(), *PickXAddr(Camera().xaddrs), settings, &longLogin);
    // "IPC-" plus 27 characters is 31, the most the model field holds.
    EXPECT_EQ(std::string(d.Model), "IPC-" + std::string(27, 'M'));
    // The fallback serial is the endpoint with its "urn:uuid:" prefix removed.
    EXPECT_STREQ(d.SN, "4d454930-0000-1000-8000-bcbac2e1f0a3") << "no serial: the endpoint";
    // The IPv6 gateway is not written, so the field stays empty.
    EXPECT_STREQ(d.Eth0.GW, "");
    // The tool's address check takes the unspecified address where the device has no DNS.
    EXPECT_STREQ(d.Eth0.DNS1, "0.0.0.0");
    EXPECT_STREQ(d.Eth0.DNS2, "0.0.0.0");
    // The 40-byte user and 20-byte password are cut to 31 and 15 characters.
    EXPECT_EQ(std::strlen(d.User.U), 31u);
    EXPECT_EQ(std::strlen(d.User.P), 15u);
}

TEST(DeviceMapping, AUtf8TextIsCutBetweenItsCharacters) {
    DeviceSettings settings = CameraSettings();
    // "IPC-" and then two-byte characters: the field's 31 bytes end inside the 14th of them.
    std::string model;
    // Twenty two-byte characters, 40 bytes in all.
    for (int i = 0; i < 20; ++i)
        model += "\xc3\xa9";
    settings.information.model = model;
    const DiscoveredDevice d = MapDevice(Camera(), *PickXAddr(Camera().xaddrs), settings, nullptr);
    // After "IPC-", 27 bytes are free. Thirteen whole characters take 26 bytes, and the 14th would
    // need bytes 27 and 28, so the text stops at 30 bytes instead of splitting it.
    EXPECT_EQ(std::string(d.Model), "IPC-" + model.substr(0, 26));
}

TEST(DeviceMapping, DeviceThatRefusesEveryCredentialIsListedFromItsProbe) {
    ProbeMatch recorder = Camera();
    // A storage type makes the prefix "NVR", and the hardware scope's last segment supplies the
    // rest of the model.
    recorder.types = {{ns::kNetworkWsdl, "NetworkVideoStorage"}, {ns::kDeviceWsdl, "Device"}};
    recorder.scopes = {"onvif://www.onvif.org/hardware/NVR-16"};
    const DiscoveredDevice d = MapProbeOnly(recorder, *PickXAddr(recorder.xaddrs));
    EXPECT_STREQ(d.Eth0.IP, "192.0.2.64");
    EXPECT_EQ(d.Port.Private, 8080);
    EXPECT_STREQ(d.SN, "4d454930-0000-1000-8000-bcbac2e1f0a3");
    // Without a login, the version stays 0 and the user is empty. The address and port come from
    // the XAddr alone.
    EXPECT_STREQ(d.Model, "NVR-NVR-16");
    EXPECT_STREQ(d.User.U, "");
    EXPECT_EQ(d.Version, 0u);
}

TEST(DeviceMapping, ALockedDeviceKeepsWhatItSaidAndIsMarkedWhole) {
    ProbeMatch camera = Camera();
    DeviceSettings answered;
    answered.hasInformation = true;
    answered.information.serialNumber = "SN-BEFORE-REFUSAL";
    answered.information.model = "A-MODEL-NAME-FAR-TOO-LONG-FOR-THE-FIELD";
    // Each case changes only the scopes and what the device answered before refusing. The camera
    // object is reused, and its scopes are set again on every pass.
    const struct {
        const char* what;
        std::vector<std::string> scopes;
        DeviceSettings answered;
        const char* serial;
        const char* model;
    } cases[] = {
        {"nothing but the probe",
         {},
         {},
         "4d454930-0000-1000-8000-bcbac2e1f0a3",
         "IPC (password?)"},
        {"the hardware scope",
         {"onvif://www.onvif.org/hardware/HX1100"},
         {},
         "4d454930-0000-1000-8000-bcbac2e1f0a3",
         "IPC-HX1100 (password?)"},
        {"what it answered before it refused, cut for the mark",
         {},
         answered,
         "SN-BEFORE-REFUSAL",
         "IPC-A-MODEL-NAME-FA (password?)"},
    };
    // The mark " (password?)" is 12 characters, so in the third case the model is cut to "IPC-"
    // plus 15 characters, which gives 31 in all. With no hardware scope the model is the bare
    // type, with no dash.
    for (const auto& c : cases) {
        camera.scopes = c.scopes;
        const DiscoveredDevice d = MapLocked(camera, *PickXAddr(camera.xaddrs), c.answered);
        EXPECT_STREQ(d.SN, c.serial) << c.what;
        EXPECT_STREQ(d.Model, c.model) << c.what;
        EXPECT_STREQ(d.Eth0.IP, "192.0.2.64") << c.what;
        EXPECT_STREQ(d.User.U, "") << c.what;
    }
}

// A storage or display type, or a Network_Video_Storage or Network_Video_Decoder type scope,
// changes the type. A video_encoder scope, a name scope, no types at all, or only the generic
// Device type leaves it IPC.
TEST(DeviceMapping, DeviceTypeComesFromTypesAndScopes) {
    const struct {
        std::vector<QualifiedName> types;
        std::vector<std::string> scopes;
        const char* type;
    } cases[] = {
        {{{ns::kNetworkWsdl, "NetworkVideoTransmitter"}}, {}, "IPC"},
        {{{ns::kDeviceWsdl, "Device"}}, {}, "IPC"},
        {{{ns::kNetworkWsdl, "NetworkVideoStorage"}}, {}, "NVR"},
        {{{ns::kDeviceWsdl, "Device"}},
         {"onvif://www.onvif.org/type/Network_Video_Storage"},
         "NVR"},
        {{{ns::kNetworkWsdl, "NetworkVideoDisplay"}}, {}, "DEC"},
        {{{ns::kDeviceWsdl, "Device"}},
         {"onvif://www.onvif.org/type/Network_Video_Decoder"},
         "DEC"},
        {{{ns::kDeviceWsdl, "Device"}}, {"onvif://www.onvif.org/type/video_encoder"}, "IPC"},
        {{}, {"onvif://www.onvif.org/name/storage"}, "IPC"},
    };
    for (const auto& c : cases) {
        ProbeMatch match = Camera();
        match.types = c.types;
        match.scopes = c.scopes;
        EXPECT_EQ(DeviceType(match), c.type);
    }
}

// Each pair is the firmware text's expected version (major << 16 | minor) and build date (year <<
// 16 | month << 8 | day), where 0 means not recognised.
TEST(DeviceMapping, FirmwareNumbersOnlyWhereRecognisable) {
    const struct {
        const char* firmware;
        uint32_t version;
        uint32_t date;
    } cases[] = {
        {"V5.5.3 build 180507", 5u << 16 | 5u, 2018u << 16 | 5u << 8 | 7u},
        {"2.800.0000000.16.R, Build Date 2018-06-12", 2u << 16 | 800u, 2018u << 16 | 6u << 8 | 12u},
        {"1.0", 1u << 16, 0},
        {"IPC_Q1300-V1.2_20190412", 1u << 16 | 2u, 0},
        {"build 20191301", 0, 0},
        {"70000.1", 0, 0},
        {"firmware", 0, 0},
        {"", 0, 0},
        {"V1.2 2019/02/30", 1u << 16 | 2u, 0},
    };
    // The cases show that a date is dropped when it is impossible, such as month 13 or 30
    // February. "70000.1" gives no version because 70000 cannot fit in the 16 bits above the
    // minor. "IPC_Q1300-V1.2_20190412" yields only its version.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseFirmwareVersion(c.firmware), c.version) << c.firmware;
        EXPECT_EQ(ParseFirmwareBuildDate(c.firmware), c.date) << c.firmware;
    }
}

TEST(DeviceMapping, XAddrsAndMasks) {
    // The HTTPS, IPv6 and host-name XAddrs are all passed over for the plain HTTP IPv4 one. With
    // no port in the URL it gets 80.
    EXPECT_EQ(PickXAddr({"https://192.0.2.1/onvif", "http://[fe80::1]/onvif",
                         "http://camera.local/onvif", "http://192.0.2.7/onvif/device_service"}),
              (XAddr{"http://192.0.2.7/onvif/device_service", "192.0.2.7", 80}));
    // Ports 0 and 65536 are both outside 1 to 65535, so neither parses.
    EXPECT_FALSE(ParseXAddr("http://192.0.2.7:0/"));
    EXPECT_FALSE(ParseXAddr("http://192.0.2.7:65536/"));
    EXPECT_FALSE(PickXAddr({}));

    const struct {
        const char* mask;
        std::optional<int> prefix;
    } masks[] = {{"255.255.255.0", 24},
                 {"255.255.254.0", 23},
                 {"0.0.0.0", 0},
                 {"255.255.255.255", 32},
                 {"255.0.255.0", std::nullopt},
                 {"255.255.255.1", std::nullopt},
                 {"255.255.255", std::nullopt}};
    // Only masks whose set bits run unbroken from the top give a prefix. A mask with a gap, a
    // stray low bit, or only three parts gives none. Every valid mask must also come back
    // unchanged from its prefix.
    for (const auto& m : masks) {
        EXPECT_EQ(PrefixLengthOfMask(m.mask), m.prefix) << m.mask;
        if (m.prefix) {
            EXPECT_EQ(MaskOfPrefixLength(*m.prefix), m.mask);
        }
    }
}

}  // namespace
}  // namespace quorlin::netsdk::onvif
