// The SDK through its C interface, finding and changing simulated ONVIF devices on loopback
// beside devices of our own protocol. The devices play in the blocks 127.48.x.x and, for the
// large fleet, 127.50.x.x.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "DiscoveryCollector.h"
#include "Namespaces.h"
#include "OnvifPeers.h"
#include "TestDevices.h"

namespace quorlin::netsdk::test {
namespace {

using devsim::onvif::MakeCamera;
using devsim::onvif::OnvifDeviceEntry;
using devsim::onvif::OnvifEntryFromRecord;

// Every simulated ONVIF service listens on this one port, each at its own loopback address, so
// records, camera entries and the silent services all share it.
constexpr uint16_t kServicePort = 18090;

// The record an ONVIF device of `model` at 127.48.0.`host` reports when read as `user`.
DiscoveredDevice OnvifRecord(int host, const char* model, const char* user) {
    // Value-initialised, so every byte past each string's terminator is zero; the byte-for-byte
    // comparison in the mixed pass relies on this.
    DiscoveredDevice r{};
    std::snprintf(r.Eth0.IP, sizeof r.Eth0.IP, "127.48.0.%d", host);
    std::strcpy(r.Eth0.Mask, "255.255.0.0");
    std::strcpy(r.Eth0.GW, "127.48.0.1");
    std::strcpy(r.Eth0.DNS1, "127.0.0.53");
    std::strcpy(r.Eth0.DNS2, "127.0.0.54");
    // The last byte is the host number, so each record's MAC differs; the cast keeps only the low
    // byte, which is exact for hosts up to 255.
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, static_cast<uint8_t>(host)};
    std::memcpy(r.Eth0.MAC, mac, 6);
    r.Port.Private = kServicePort;
    r.Port.Http = kServicePort;
    r.Port.Rtsp = 554;
    std::snprintf(r.SN, sizeof r.SN, "7781ONVIF%04d", host);
    std::strcpy(r.Model, model);
    std::strcpy(r.User.U, user);
    // A named user gets the password "pw", which the mixed pass's credential list pairs with both
    // "admin" and "operator". An empty user stands for a device read anonymously, whose record
    // carries no password.
    std::strcpy(r.User.P, *user ? "pw" : "");
    // The first operand goes in the upper 16 bits: 2 << 16 is 131072, and or-ing in 10 gives
    // 131082.
    r.Version = 2u << 16 | 10u;
    // 2014 fills the upper 16 bits, 7 the byte above the lowest, and 5 the lowest byte.
    r.BuildDate = 2014u << 16 | 7u << 8 | 5u;
    return r;
}

// Keys each record by serial. strnlen stops at the field's end, so a serial that fills the field
// without a terminator still makes a key. emplace keeps the first record of a repeated serial, so
// a map smaller than the collector's count means a serial came twice.
std::map<std::string, DiscoveredDevice> BySerial(Collector& collector) {
    std::lock_guard lock(collector.mutex);
    std::map<std::string, DiscoveredDevice> devices;
    for (const DiscoveredDevice& device : collector.devices)
        devices.emplace(std::string(device.SN, strnlen(device.SN, sizeof device.SN)), device);
    return devices;
}

// The users value lists user:password pairs separated by commas, as the calls below pass them.
Env OnvifSettings(const OnvifFleet& fleet, const char* users) {
    return {{"ZQ_NETSDK_ONVIF_PORT", fleet.PortText()}, {"ZQ_NETSDK_ONVIF_USERS", users}};
}

TEST(OnvifSdk, AMixedPassReportsEveryDeviceOnceOnOneThread) {
    UdpResponder ours({{MakeDevice(1)}, {MakeDevice(2, "NVR-N8")}, {MakeDevice(3, "DVR-D4")}});
    const std::vector<DiscoveredDevice> onvifRecords = {OnvifRecord(2, "NVR-0800", "admin"),
                                                        OnvifRecord(3, "DEC-D4", "operator"),
                                                        OnvifRecord(4, "IPC-HX1100", "")};
    std::vector<OnvifDeviceEntry> specs;
    for (const DiscoveredDevice& record : onvifRecords)
        specs.push_back(OnvifEntryFromRecord(record));
    OnvifFleet fleet(specs);
    ASSERT_TRUE(fleet.started) << fleet.error;
    // Only "admin:pw" and "operator:pw" match the records; "admin:nope" is offered and refused,
    // and the record with no user is read without credentials.
    Discovering pass(ours.Target(), OnvifSettings(fleet, "admin:nope,admin:pw,operator:pw"), 2ms);
    ASSERT_TRUE(pass.registered);

    // The call returns only once the pass has ended, so the collector can be read straight after
    // it.
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    // A camera answers both kinds of probe, every device answers each of the three sets: one
    // report each all the same.
    EXPECT_EQ(pass.collector.Count(), 6u);
    const auto devices = BySerial(pass.collector);
    ASSERT_EQ(devices.size(), 6u);
    // No two callbacks ran at once, and all ran on a single thread.
    EXPECT_EQ(pass.collector.overlaps.load(), 0);
    EXPECT_EQ(pass.collector.threads.size(), 1u);
    for (int i = 1; i <= 3; ++i) {
        const DiscoveredDevice expected = MakeDevice(i);
        ASSERT_EQ(devices.count(expected.SN), 1u);
        // Devices of our own protocol keep port 8000, unlike the ONVIF records' kServicePort.
        EXPECT_EQ(devices.at(expected.SN).Port.Private, 8000);
    }
    for (const DiscoveredDevice& expected : onvifRecords) {
        ASSERT_EQ(devices.count(expected.SN), 1u) << expected.Model;
        // The whole struct must match, including zero bytes after each string, so a read that
        // leaves stray bytes in a field fails here.
        EXPECT_EQ(std::memcmp(&devices.at(expected.SN), &expected, sizeof expected), 0)
            << expected.Model << " reads back as the record it plays";
    }
}

TEST(OnvifSdk, DevicesThatCannotBeReadAreStillReportedFromTheirProbe) {
    OnvifDeviceEntry guarded = MakeCamera(11, "127.48.0.11", kServicePort);
    // No pair in the list carries this password, so every offer is refused.
    guarded.password = "elsewhere";
    OnvifDeviceEntry silent = MakeCamera(12, "127.48.0.12", kServicePort);
    // The camera still answers probes, but nothing accepts connections at its XAddr.
    silent.serviceSilent = true;
    OnvifDeviceEntry secondUser = MakeCamera(13, "127.48.0.13", kServicePort);
    // Matches the second pair of the list below, so the first is refused before this one works.
    secondUser.password = "s3cret";
    OnvifFleet fleet({guarded, silent, secondUser});
    ASSERT_TRUE(fleet.started) << fleet.error;
    // One more device answers the probe at a target of its own and never answers over HTTP.
    SilentService hanging("127.48.0.14", kServicePort);
    ASSERT_TRUE(hanging.bound);
    // Sits at the fleet's discovery port number on another loopback address; the pass probes that
    // address as a second target, and this answerer replies from it.
    ProbeAnswerer answerer("127.48.0.14", fleet.Port(), [](const protocol::onvif::Probe& probe) {
        const OnvifDeviceEntry d = MakeCamera(14, "127.48.0.14", kServicePort);
        return std::vector<std::string>{
            protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(), probe.messageId,
                                               {d.endpoint, d.types, d.scopes, {d.XAddr()}})};
    });
    ASSERT_TRUE(answerer.bound);

    Env settings = OnvifSettings(fleet, "admin:wrong,admin:s3cret");
    // Bounds each read, so the hanging service costs the pass about 400 ms instead of holding it
    // open.
    settings["ZQ_NETSDK_TIMEOUT_MS"] = "400";
    Discovering pass("127.0.0.1:9,127.48.0.14:9", settings);
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    const auto devices = BySerial(pass.collector);
    // Three fleet cameras plus the answerer's one; nothing of our own protocol listens at port 9.
    EXPECT_EQ(pass.collector.Count(), 4u);

    const struct {
        const char* what;
        const char* serial;
        const char* address;
        const char* user;
        const char* mask;  // empty: known from the probe alone
        const char* model;
        int state;
    } cases[] = {
        {"refuses every credential", "5e1a0000-0000-4000-8000-00000000000b", "127.48.0.11", "", "",
         "IPC-SIM-ONVIF (password?)", ZQ_ONVIF_NEEDS_PASSWORD},
        {"nothing listens on its XAddr", "5e1a0000-0000-4000-8000-00000000000c", "127.48.0.12", "",
         "", "IPC-SIM-ONVIF", ZQ_ONVIF_NO_ANSWER},
        {"takes the second credentials", "ONVIF000013", "127.48.0.13", "admin", "255.0.0.0",
         "IPC-SIM-ONVIF", ZQ_ONVIF_READ},
        {"never answers over HTTP", "5e1a0000-0000-4000-8000-00000000000e", "127.48.0.14", "", "",
         "IPC-SIM-ONVIF", ZQ_ONVIF_NO_ANSWER},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(devices.count(c.serial), 1u) << c.what;
        const DiscoveredDevice& device = devices.at(c.serial);
        EXPECT_STREQ(device.Eth0.IP, c.address) << c.what;
        EXPECT_STREQ(device.Eth0.Mask, c.mask) << c.what;
        EXPECT_STREQ(device.User.U, c.user) << c.what;
        EXPECT_STREQ(device.Model, c.model) << c.what;
        // Even a device known only from its probe reports the port taken from its XAddr.
        EXPECT_EQ(device.Port.Private, kServicePort) << c.what;
        EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&device), c.state) << c.what;
    }
    // At least one connection shows the SDK did try to read the hanging device before reporting it
    // as unanswered.
    EXPECT_GE(hanging.Connections(), 1);
    // It has one DNS server; the other is the unspecified address, which the tool's address
    // check takes.
    EXPECT_STREQ(devices.at("ONVIF000013").Eth0.DNS1, "127.0.0.53");
    EXPECT_STREQ(devices.at("ONVIF000013").Eth0.DNS2, "0.0.0.0");
}

TEST(OnvifSdk, ARecordKeepsWhatEveryOperationAnswered) {
    OnvifDeviceEntry noInterfaces = MakeCamera(61, "127.48.0.61", kServicePort);
    // The simulator faults each operation named here.
    noInterfaces.faults = {"GetNetworkInterfaces"};
    OnvifDeviceEntry noNetwork = MakeCamera(62, "127.48.0.62", kServicePort);
    noNetwork.faults = {"GetNetworkInterfaces", "GetNetworkDefaultGateway", "GetDNS",
                        "GetNetworkProtocols"};
    OnvifDeviceEntry noInformation = MakeCamera(63, "127.48.0.63", kServicePort);
    noInformation.faults = {"GetDeviceInformation"};
    OnvifFleet fleet({noInterfaces, noNetwork, noInformation});
    ASSERT_TRUE(fleet.started) << fleet.error;
    // "admin:admin" is expected to unlock these cameras, since every row must report user admin
    // and a read state.
    Discovering pass("127.0.0.1:9", OnvifSettings(fleet, "admin:admin"));
    ASSERT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    const auto devices = BySerial(pass.collector);
    ASSERT_EQ(devices.size(), 3u);

    const struct {
        const char* what;
        const char* serial;
        const char* address;
        const char* mask;
        const char* gateway;
        bool mac;
        uint16_t http;
    } cases[] = {
        {"faults on GetNetworkInterfaces: the address is the XAddr's", "ONVIF000061", "127.48.0.61",
         "", "127.0.0.1", false, kServicePort},
        {"faults on every network call", "ONVIF000062", "127.48.0.62", "", "", false, 0},
        {"faults on GetDeviceInformation: its endpoint and hardware scope name it",
         "5e1a0000-0000-4000-8000-00000000003f", "127.48.0.63", "255.0.0.0", "127.0.0.1", true,
         kServicePort},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(devices.count(c.serial), 1u) << c.what;
        const DiscoveredDevice& device = devices.at(c.serial);
        EXPECT_STREQ(device.Eth0.IP, c.address) << c.what;
        EXPECT_STREQ(device.Eth0.Mask, c.mask) << c.what;
        EXPECT_STREQ(device.Eth0.GW, c.gateway) << c.what;
        // A MAC whose last byte is zero is taken as no MAC read.
        EXPECT_EQ(device.Eth0.MAC[5] != 0, c.mac) << c.what;
        EXPECT_EQ(device.Port.Http, c.http) << c.what;
        EXPECT_STREQ(device.Model, "IPC-SIM-ONVIF") << c.what;
        EXPECT_STREQ(device.User.U, "admin") << c.what;
        EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&device), ZQ_ONVIF_READ) << c.what;
    }
    // The firmware comes with the serial number.
    EXPECT_NE(devices.at("ONVIF000062").Version, 0u);
    EXPECT_EQ(devices.at("5e1a0000-0000-4000-8000-00000000003f").Version, 0u);
}

TEST(OnvifSdk, PasswordsGivenThroughTheSdkUnlockALockedCameraOnTheNextPass) {
    OnvifDeviceEntry first = MakeCamera(71, "127.48.0.71", kServicePort);
    first.password = "first-pw";
    OnvifDeviceEntry second = MakeCamera(72, "127.48.0.72", kServicePort);
    second.password = "second-pw";
    OnvifDeviceEntry locked = MakeCamera(73, "127.48.0.73", kServicePort);
    locked.password = "third-pw";
    OnvifFleet fleet({first, second, locked});
    ASSERT_TRUE(fleet.started) << fleet.error;
    // The environment's pair matches no camera; the pairs set through the SDK replace it.
    Discovering pass("127.0.0.1:9", OnvifSettings(fleet, "admin:from-the-environment"));

    const ZQ_OnvifUser site[] = {{"admin", "first-pw"}, {"admin", "second-pw"}};
    ASSERT_EQ(ZQ_NET_DVR_SetOnvifUsers(site, 2), 1);
    ASSERT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    auto devices = BySerial(pass.collector);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_STREQ(devices.at("ONVIF000071").User.P, "first-pw");
    EXPECT_STREQ(devices.at("ONVIF000072").User.P, "second-pw");
    // Copied rather than referenced, because devices is reassigned later in the test.
    const DiscoveredDevice lockedRow = devices.at("5e1a0000-0000-4000-8000-000000000049");
    EXPECT_STREQ(lockedRow.Model, "IPC-SIM-ONVIF (password?)");
    EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&lockedRow), ZQ_ONVIF_NEEDS_PASSWORD);

    // Its pair is offered first, and alone while it works.
    const std::size_t refusedBefore = fleet.LogCount("ONVIF000072", "refused");
    EXPECT_EQ(refusedBefore, 2u) << "anonymous, then first-pw";

    const ZQ_OnvifUser withThird[] = {
        {"admin", "first-pw"}, {"admin", "second-pw"}, {"admin", "third-pw"}};
    ASSERT_EQ(ZQ_NET_DVR_SetOnvifUsers(withThird, 3), 1);
    // Cleared so that BySerial sees only the second pass's reports.
    pass.collector.devices.clear();
    ASSERT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    devices = BySerial(pass.collector);
    ASSERT_EQ(devices.count("ONVIF000073"), 1u);
    // The third pair unlocks it, and its serial now comes from the device instead of its endpoint.
    EXPECT_STREQ(devices.at("ONVIF000073").User.P, "third-pw");
    EXPECT_STREQ(devices.at("ONVIF000073").Eth0.Mask, "255.0.0.0");
    EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&devices.at("ONVIF000073")), ZQ_ONVIF_READ);
    // No new refusals: the pair that worked is still among those given, so it is offered alone
    // again and not forgotten.
    EXPECT_EQ(fleet.LogCount("ONVIF000072", "refused"), refusedBefore);
    EXPECT_STREQ(devices.at("ONVIF000072").User.P, "second-pw");
}

TEST(OnvifSdk, SetOnvifUsersTakesOnlyPairsARecordCanReportBack) {
    ZQ_OnvifUser full{};
    // memset leaves no terminator, so the user fills its whole field.
    std::memset(full.U, 'u', sizeof full.U);
    ZQ_OnvifUser longPassword{"admin", ""};
    std::memset(longPassword.P, 'p', sizeof longPassword.P);
    const ZQ_OnvifUser good{"admin", "pw"};
    const ZQ_OnvifUser noUser{"", "pw"};
    // One entry past the limit, every entry otherwise acceptable.
    std::vector<ZQ_OnvifUser> tooMany(ZQ_ONVIF_MAX_USERS + 1, good);

    // Setting users is refused until the SDK is initialised; the pass object below is what
    // initialises it.
    EXPECT_EQ(ZQ_NET_DVR_SetOnvifUsers(&good, 1), 0) << "before Init";
    UdpResponder ours(std::vector<UdpResponder::Device>{});
    Discovering pass(ours.Target());
    const struct {
        const char* what;
        const ZQ_OnvifUser* users;
        uint32_t count;
        int result;
    } cases[] = {
        {"one pair", &good, 1, 1},
        {"none: anonymous only", nullptr, 0, 1},
        {"a null array with entries", nullptr, 1, 0},
        {"an empty user", &noUser, 1, 0},
        {"a user that fills its field", &full, 1, 0},
        {"a password that fills its field", &longPassword, 1, 0},
        {"more than the most", tooMany.data(), static_cast<uint32_t>(tooMany.size()), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZQ_NET_DVR_SetOnvifUsers(c.users, c.count), c.result) << c.what;
    // A null record has no ONVIF state rather than failing.
    EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(nullptr), ZQ_ONVIF_NONE);
}

// Of six datagrams per probe, only the last is a complete, in-size match to this pass's probe that
// names an IPv4 XAddr.
TEST(OnvifSdk, OnlyWellFormedMatchesOfThisPassesProbesCount) {
    // Nothing listens at the matches' XAddr: the one good match is reported from its probe.
    const auto match = [](int index) {
        const OnvifDeviceEntry d = MakeCamera(index, "127.48.0.21", kServicePort);
        return protocol::onvif::ProbeMatch{d.endpoint, d.types, d.scopes, {d.XAddr()}};
    };
    ProbeAnswerer answerer("127.0.0.1", 0, [&](const protocol::onvif::Probe& probe) {
        const std::string good = protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(),
                                                                    probe.messageId, match(21));
        std::string oversized = protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(),
                                                                   probe.messageId, match(22));
        // Pushes the datagram past the largest the SDK accepts while keeping it well-formed XML.
        oversized.insert(oversized.find("<SOAP-ENV:Envelope"),
                         "<!--" + std::string(protocol::onvif::kMaxDiscoveryDatagram, 'x') + "-->");
        protocol::onvif::ProbeMatch noIPv4 = match(23);
        noIPv4.xaddrs = {"http://camera.local/onvif/device_service"};
        const std::string cut = protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(),
                                                                   probe.messageId, match(24));
        return std::vector<std::string>{
            protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(),
                                               protocol::onvif::NewMessageId(), match(25)),
            cut.substr(0, cut.size() / 2),
            oversized,
            protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(), probe.messageId,
                                               noIPv4),
            "\x01\x02 not XML",
            good,
        };
    });
    ASSERT_TRUE(answerer.bound);

    UdpResponder ours(std::vector<UdpResponder::Device>{});
    Discovering pass(ours.Target(), {{"ZQ_NETSDK_ONVIF_PORT", std::to_string(answerer.Port())},
                                     {"ZQ_NETSDK_TIMEOUT_MS", "300"}});
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    ASSERT_EQ(pass.collector.Count(), 1u);
    // Nothing listens at the XAddr, so the serial is the endpoint from the probe match.
    EXPECT_STREQ(pass.collector.devices[0].SN, "5e1a0000-0000-4000-8000-000000000015");

    // Three sets of both kinds of probe, each probe with a message id of its own.
    const auto ids = answerer.MessageIds();
    EXPECT_EQ(ids.size(), 6u);
    // Duplicate ids would make the set smaller than the list.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(OnvifSdk, ModifyChangesAnOnvifDeviceOnlyWhenEveryCallIsAccepted) {
    OnvifFleet fleet({MakeCamera(31, "127.48.0.31", kServicePort)});
    ASSERT_TRUE(fleet.started) << fleet.error;
    Env settings = OnvifSettings(fleet, "admin:admin");
    settings["ZQ_NETSDK_TIMEOUT_MS"] = "500";
    Discovering pass("127.0.0.1:9", settings);
    ASSERT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    ASSERT_EQ(pass.collector.Count(), 1u);
    const DiscoveredDevice found = pass.collector.devices[0];
    ASSERT_STREQ(found.User.U, "admin");

    // Each variant copies the found record, so its serial and credentials still match the device.
    const auto changed = [&](const char* ip, const char* mask, const char* gateway) {
        DiscoveredDevice record = found;
        std::strcpy(record.Eth0.IP, ip);
        std::strcpy(record.Eth0.Mask, mask);
        std::strcpy(record.Eth0.GW, gateway);
        return record;
    };
    DiscoveredDevice wrongPassword = changed("127.48.1.31", "255.255.0.0", "127.48.0.1");
    std::strcpy(wrongPassword.User.P, "nope");
    DiscoveredDevice otherSerial = changed("127.48.1.31", "255.255.0.0", "127.48.0.1");
    // Changing one character of the serial points at a device the pass never reported.
    otherSerial.SN[0] = 'X';
    const struct {
        const char* what;
        DiscoveredDevice record;
        bool sent;  // whether anything reaches the device
    } refused[] = {
        {"wrong password: a fault", wrongPassword, true},
        {"mask not contiguous", changed("127.48.1.31", "255.0.255.0", "127.48.0.1"), false},
        {"gateway not an address", changed("127.48.1.31", "255.255.0.0", "gateway"), false},
        {"a device the last pass did not report over ONVIF", otherSerial, false},
    };
    for (const auto& c : refused) {
        // Counting "onvif " lines before and after shows whether the attempt reached the simulator
        // at all; the malformed cases are refused before sending.
        const std::size_t before = fleet.LogCount("onvif ");
        EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&c.record), 0) << c.what;
        EXPECT_EQ(fleet.LogCount("onvif ") > before, c.sent) << c.what;
    }
    // None of the refused attempts got as far as changing the interfaces.
    EXPECT_EQ(fleet.LogCount("SetNetworkInterfaces"), 0u);

    const DiscoveredDevice good = changed("127.48.1.31", "255.255.0.0", "127.48.0.1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&good), 1);
    // A change that is accepted ends in exactly one reboot request.
    EXPECT_EQ(fleet.LogCount("SystemReboot"), 1u);

    // The next pass finds it at its new address, once it has restarted. A pass on a busy machine
    // may keep only part of a read (a call past its 500 ms limit), so it asks again until the
    // device is read whole.
    DiscoveredDevice moved{};
    // A partial read can leave the gateway empty, so the record must hold the new address, a
    // gateway and the same serial.
    const auto readWhole = [&] {
        return std::string(moved.Eth0.IP) == "127.48.1.31" && moved.Eth0.GW[0] != '\0' &&
               std::strcmp(moved.SN, found.SN) == 0;
    };
    // At most five passes, each on a cleared collector so that only its report is read.
    for (int attempt = 0; attempt < 5 && !readWhole(); ++attempt) {
        pass.collector.devices.clear();
        ASSERT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
        ASSERT_EQ(pass.collector.Count(), 1u);
        moved = pass.collector.devices[0];
    }
    EXPECT_STREQ(moved.Eth0.IP, "127.48.1.31");
    EXPECT_STREQ(moved.Eth0.Mask, "255.255.0.0");
    EXPECT_STREQ(moved.Eth0.GW, "127.48.0.1");
    EXPECT_STREQ(moved.SN, found.SN);
}

TEST(OnvifSdk, TwoHundredFiftyDevicesAreReportedOnceInOnePass) {
    std::vector<OnvifDeviceEntry> specs;
    for (int i = 0; i < 250; ++i) {
        const std::string address =
            "127.50." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        specs.push_back(MakeCamera(1000 + i, address, kServicePort));
    }
    // Answers spread over WS-Discovery's whole delay, as a real fleet's are.
    OnvifFleet fleet(specs, std::chrono::milliseconds(500));
    ASSERT_TRUE(fleet.started) << fleet.error;
    // The pass ends once every device is read. Its limit is set well past that, so that a loaded
    // machine (a sanitizer build, a build running beside it) still reads the whole fleet rather
    // than reporting the devices it had no time for from their probe matches alone; the speed
    // itself is the ONVIF benchmark's to measure.
    Env settings = OnvifSettings(fleet, "admin:admin");
    settings["ZQ_NETSDK_PASS_MS"] = "30000";
    Discovering pass("127.0.0.1:9", settings);

    const auto start = Clock::now();
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    // How long the pass took, for a reader of the results.
    RecordProperty(
        "pass_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    // Matching the count and the map size means no device was reported twice.
    EXPECT_EQ(pass.collector.Count(), 250u);
    const auto devices = BySerial(pass.collector);
    EXPECT_EQ(devices.size(), 250u);
    // Each device was read with credentials, not reported from its probe alone.
    for (const auto& [serial, device] : devices)
        EXPECT_STREQ(device.User.U, "admin") << serial;
}

TEST(OnvifSdk, SwitchedOffNoProbeLeaves) {
    ProbeAnswerer answerer(
        "127.0.0.1", 0, [](const protocol::onvif::Probe&) { return std::vector<std::string>{}; });
    ASSERT_TRUE(answerer.bound);
    UdpResponder ours({{MakeDevice(41)}});
    // With ONVIF off, only our own device is reported and the answerer sees no probe.
    Discovering pass(ours.Target(), {{"ZQ_NETSDK_ONVIF", "off"},
                                     {"ZQ_NETSDK_ONVIF_PORT", std::to_string(answerer.Port())}});
    EXPECT_EQ(ZQ_NET_DVR_StartDiscoveryIPC(), 1);
    EXPECT_EQ(pass.collector.Count(), 1u);
    EXPECT_TRUE(answerer.MessageIds().empty());
}

TEST(OnvifSdk, StopAndCleanupEndAPassWhoseReadsHang) {
    SilentService hanging("127.48.0.51", kServicePort);
    ASSERT_TRUE(hanging.bound);
    ProbeAnswerer answerer("127.0.0.1", 0, [](const protocol::onvif::Probe& probe) {
        const OnvifDeviceEntry d = MakeCamera(51, "127.48.0.51", kServicePort);
        return std::vector<std::string>{
            protocol::onvif::BuildProbeMatches(protocol::onvif::NewMessageId(), probe.messageId,
                                               {d.endpoint, d.types, d.scopes, {d.XAddr()}})};
    });
    ASSERT_TRUE(answerer.bound);
    Env settings = kUntilStopped;
    // A minute-long read limit means only stop or cleanup can end the pass within the waits below.
    settings["ZQ_NETSDK_TIMEOUT_MS"] = "60000";
    settings["ZQ_NETSDK_ONVIF_PORT"] = std::to_string(answerer.Port());

    {
        Discovering pass("127.0.0.1:9", settings);
        auto running = StartInBackground();
        // Waits until the read has connected and hangs, so the stop interrupts a read in progress.
        ASSERT_TRUE(Eventually([&] { return hanging.Connections() >= 1; }));
        ZQ_NET_DVR_StopDiscoveryIPC();
        ASSERT_EQ(running.wait_for(1s), std::future_status::ready) << "stop ends the pass";
        EXPECT_EQ(running.get(), 1);
        EXPECT_EQ(pass.collector.Count(), 0u) << "a read cut short is not reported";
    }
    {
        Discovering pass("127.0.0.1:9", settings);
        auto running = StartInBackground();
        // The first block's connection is still counted, so a second connection means this pass's
        // read is hanging.
        ASSERT_TRUE(Eventually([&] { return hanging.Connections() >= 2; }));
        // Run on another thread, because cleanup must end the hanging pass and then return.
        auto cleanup = std::async(std::launch::async, [] { return ZQ_NET_DVR_Cleanup(); });
        ASSERT_EQ(running.wait_for(2s), std::future_status::ready) << "cleanup ends the pass";
        ASSERT_EQ(cleanup.wait_for(5s), std::future_status::ready) << "and joins the reads";
    }
}

}  // namespace
}  // namespace quorlin::netsdk::test
