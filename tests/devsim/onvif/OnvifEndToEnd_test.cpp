// The SDK's ONVIF client against the simulator's ONVIF devices on loopback: a probe and its
// matches, reads with and without the right credentials, and a change of address.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "DeviceClient.h"
#include "DeviceReadPool.h"
#include "LoopbackProbe.h"
#include "Namespaces.h"
#include "OnvifSimulator.h"

namespace quorlin::devsim::onvif {
namespace {

using namespace quorlin::netsdk::onvif;
using namespace std::chrono_literals;

// One service port is shared by every device; the devices differ only by their loopback address.
constexpr uint16_t kServicePort = 18080;

class OnvifEndToEnd : public ::testing::Test {
protected:
    // The discovery port and answer delay set here override whatever the caller passes in options.
    // With answers delayed by up to 100ms, the probe waits of 200 to 700ms used below leave room
    // for every match.
    void StartFleet(std::vector<OnvifDeviceEntry> devices, OnvifSimulatorOptions options = {}) {
        // Port 0 is passed rather than a fixed port. Probe reads the actual port back with
        // DiscoveryPort().
        options.discoveryPort = 0;
        options.maxAnswerDelay = 100ms;
        // The simulator's threads call this, so each line is appended under the lock. A line is
        // the event name, a space, and the JSON text, which is what LogCount searches.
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

    // Counts lines that contain the text. A line counts once however often the text appears in it.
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
    // Every SDK call in these tests uses these limits.
    const CallLimits m_limits{1000ms, nullptr};
};

TEST_F(OnvifEndToEnd, DevicesAreFoundAndReadWithTheCredentialsThatWork) {
    OnvifDeviceEntry guarded = MakeCamera(1, "127.43.0.2", kServicePort);
    guarded.password = "s3cret";
    OnvifDeviceEntry open = MakeCamera(2, "127.43.0.3", kServicePort);
    open.user.clear();
    OnvifDeviceEntry silent = MakeCamera(3, "127.43.0.4", kServicePort);
    // A silent device answers probes but not its service, so ReadDevice has only the probe match
    // to go on.
    silent.serviceSilent = true;
    StartFleet({guarded, open, silent});

    const auto found = Probe(600ms);
    // Both probe kinds reach each device. The map is keyed by endpoint, so three devices give
    // three entries, not six.
    ASSERT_EQ(found.size(), 3u);
    const std::vector<Credentials> tried{{"admin", "admin"}, {"admin", "s3cret"}};

    // The guarded device is read with admin/admin first, which fails, then admin/s3cret. The
    // record keeps the password that worked.
    const ProbeMatch& first = found.at(guarded.endpoint);
    const DiscoveredDevice read = ReadDevice(first, *PickXAddr(first.xaddrs), tried, m_limits);
    EXPECT_STREQ(read.Eth0.IP, "127.43.0.2");
    EXPECT_STREQ(read.Eth0.Mask, "255.0.0.0");
    EXPECT_STREQ(read.SN, "ONVIF000001");
    EXPECT_STREQ(read.Model, "IPC-SIM-ONVIF");
    EXPECT_STREQ(read.User.P, "s3cret");
    EXPECT_EQ(read.Port.Private, kServicePort);
    // The version 1 is packed into the upper 16 bits, giving 65536. The build date packs its three
    // parts into bits 16 and up, bits 8 to 15, and bits 0 to 7.
    EXPECT_EQ(read.Version, 1u << 16);
    EXPECT_EQ(read.BuildDate, (2024u << 16) | (1u << 8) | 1u);

    const ProbeMatch& second = found.at(open.endpoint);
    const DiscoveredDevice anonymous =
        ReadDevice(second, *PickXAddr(second.xaddrs), tried, m_limits);
    EXPECT_STREQ(anonymous.SN, "ONVIF000002");
    EXPECT_STREQ(anonymous.User.U, "") << "anonymous is tried first";

    // Without service answers, the record still gets the address from the XAddr and the model, but
    // its serial is not the ONVIF000003 the service would have given.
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
    // A direct call with a wrong password is reported as NotAuthorized, not as a transport error.
    EXPECT_EQ(CallDevice(xaddr, Operation::GetDeviceInformation,
                         EmptyRequestBody(Operation::GetDeviceInformation), &wrong, m_limits)
                  .status,
              CallStatus::NotAuthorized);
    // The read falls back to what the probe gave. The serial is not the service's one, and no user
    // is recorded.
    const DiscoveredDevice d = ReadDevice(match, xaddr, std::vector<Credentials>{wrong}, m_limits);
    EXPECT_STREQ(d.SN, "5e1a0000-0000-4000-8000-000000000004");
    EXPECT_STREQ(d.User.U, "");
    // One refusal comes from the direct call above. ReadDevice then adds two: a try without
    // credentials and a try with the wrong ones.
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
    // Every service request shows up in the log as a line containing "onvif ", so an unchanged
    // count proves SendModify sent nothing.
    const std::size_t before = LogCount("onvif ");
    EXPECT_FALSE(SendModify(*PickXAddr(match.xaddrs), badMask, m_limits));
    EXPECT_EQ(LogCount("onvif "), before) << "nothing is sent for a mask that is not contiguous";

    DiscoveredDevice wrongPassword = record;
    std::strcpy(wrongPassword.User.P, "nope");
    std::strcpy(wrongPassword.Eth0.IP, "127.43.9.9");
    // With the wrong password the modify fails, so the device must not move to 127.43.9.9.
    EXPECT_FALSE(SendModify(*PickXAddr(match.xaddrs), wrongPassword, m_limits));

    std::strcpy(record.Eth0.IP, "127.43.1.6");
    std::strcpy(record.Eth0.Mask, "255.255.0.0");
    std::strcpy(record.Eth0.GW, "127.43.0.1");
    // Only this modify succeeds, and it reboots the device once. The failed ones above never
    // reached SystemReboot.
    EXPECT_TRUE(SendModify(*PickXAddr(match.xaddrs), record, m_limits));
    EXPECT_EQ(LogCount("SystemReboot"), 1u);

    // The device comes back at its new address after its restart.
    std::map<std::string, ProbeMatch> again;
    DiscoveredDevice moved{};
    // Probe up to 20 times, 200ms each, until the read shows the new address. Each round must find
    // exactly the one device.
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

// One WS-Discovery announcement heard on loopback.
struct Announcement {
    std::string action;  // "Hello", "Bye"
    std::string endpoint;
    std::string xaddrs;
    std::string instanceId;
    std::string from;  // the sender's address
};

// Listens for announcements on an ephemeral loopback port. Binding with port 0 lets the kernel
// choose the port, and getsockname reads back which one it picked.
class AnnouncementListener {
public:
    AnnouncementListener() {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t size = sizeof at;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&at), &size);
        m_port = ntohs(at.sin_port);
    }
    ~AnnouncementListener() { close(m_fd); }
    uint16_t Port() const { return m_port; }

    // The announcements heard until `count` have come, or `limit` has passed.
    std::vector<Announcement> Wait(std::size_t count, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_heard.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char buffer[kMaxDiscoveryDatagram];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t got =
                recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
            // A failed or empty receive becomes an empty view, which fails to parse and is
            // skipped.
            const auto doc = XmlDocument::Parse(std::string_view(buffer, got > 0 ? got : 0));
            if (!doc)
                continue;
            const XmlElement root = doc->Root();
            const auto header = root.Child(ns::kSoapEnvelope, "Header");
            const auto body = root.Child(ns::kSoapEnvelope, "Body");
            const auto message = body ? body->FirstChildElement() : std::nullopt;
            const auto sequence =
                header ? header->Child(ns::kDiscovery, "AppSequence") : std::nullopt;
            // Datagrams without a body element or an AppSequence header are skipped and never
            // counted.
            if (!message || !sequence)
                continue;
            const auto endpoint = message->Path(ns::kAddressing, {"EndpointReference", "Address"});
            const auto xaddrs = message->Child(ns::kDiscovery, "XAddrs");
            char address[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            m_heard.push_back({std::string(message->LocalName()), endpoint ? endpoint->Text() : "",
                               xaddrs ? xaddrs->Text() : "",
                               sequence->Attribute("InstanceId").value_or(""), address});
        }
        return m_heard;
    }

private:
    // This default initialiser runs before the constructor body, so the socket exists by the time
    // bind is called.
    int m_fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t m_port = 0;
    std::vector<Announcement> m_heard;
};

// Clients learn of a device that starts or comes back from its Hello, and of one that leaves
// from its Bye, each from the device's own address.
TEST_F(OnvifEndToEnd, ADeviceSaysHelloAtStartAndAfterARebootAndByeAtStop) {
    AnnouncementListener listener;
    OnvifSimulatorOptions options;
    options.announceAddress = "127.0.0.1";
    options.announcePort = listener.Port();
    const OnvifDeviceEntry first = MakeCamera(20, "127.43.0.20", kServicePort);
    const OnvifDeviceEntry second = MakeCamera(21, "127.43.0.21", kServicePort);
    StartFleet({first, second}, options);

    // One Hello per device at start. Each is sent from the device's own address and carries its
    // XAddr.
    std::vector<Announcement> heard = listener.Wait(2, 2s);
    ASSERT_EQ(heard.size(), 2u);
    std::map<std::string, Announcement> hello;
    for (const Announcement& a : heard)
        hello[a.endpoint] = a;
    for (const OnvifDeviceEntry& device : {first, second}) {
        EXPECT_EQ(hello[device.endpoint].action, "Hello");
        EXPECT_EQ(hello[device.endpoint].xaddrs, device.XAddr());
        EXPECT_EQ(hello[device.endpoint].from, device.address);
    }

    // The match is built by hand from the entry instead of probing for it.
    const ProbeMatch match{first.endpoint, first.types, first.scopes, {first.XAddr()}, 1};
    DiscoveredDevice record = ReadDevice(match, *PickXAddr(match.xaddrs),
                                         std::vector<Credentials>{{"admin", "admin"}}, m_limits);
    std::strcpy(record.Eth0.IP, "127.43.1.20");
    ASSERT_TRUE(SendModify(*PickXAddr(match.xaddrs), record, m_limits));
    // The move reboots the first device, which says Hello again from its new address with a new
    // InstanceId. No Bye is heard in between.
    heard = listener.Wait(3, 2s);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].action, "Hello");
    EXPECT_EQ(heard[2].endpoint, first.endpoint);
    EXPECT_EQ(heard[2].xaddrs, "http://127.43.1.20:18080/onvif/device_service");
    EXPECT_EQ(heard[2].from, "127.43.1.20");
    EXPECT_NE(heard[2].instanceId, hello[first.endpoint].instanceId)
        << "a restart is a new instance";

    m_simulator.Stop();
    // Stopping the simulator adds one Bye per device, as entries 3 and 4, in either order.
    heard = listener.Wait(5, 2s);
    ASSERT_EQ(heard.size(), 5u);
    std::set<std::string> gone;
    for (std::size_t i = 3; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].action, "Bye");
        gone.insert(heard[i].endpoint);
    }
    EXPECT_EQ(gone, (std::set<std::string>{first.endpoint, second.endpoint}));
}

// A camera that takes its time to reboot is gone meanwhile, at either address, and says Hello
// from its new one when it is back.
TEST_F(OnvifEndToEnd, ARebootingDeviceAnswersNothingUntilItIsBackAtItsNewAddress) {
    AnnouncementListener listener;
    OnvifSimulatorOptions options;
    options.announceAddress = "127.0.0.1";
    options.announcePort = listener.Port();
    OnvifDeviceEntry camera = MakeCamera(22, "127.43.0.22", kServicePort);
    // The reboot lasts a second, leaving time to see the device gone before it returns.
    camera.rebootTime = 1000ms;
    StartFleet({camera}, options);
    ASSERT_EQ(listener.Wait(1, 2s).size(), 1u);

    const std::vector<Credentials> admin{{"admin", "admin"}};
    const ProbeMatch match{camera.endpoint, camera.types, camera.scopes, {camera.XAddr()}, 1};
    DiscoveredDevice record = ReadDevice(match, *PickXAddr(match.xaddrs), admin, m_limits);
    std::strcpy(record.Eth0.IP, "127.43.1.22");
    ASSERT_TRUE(SendModify(*PickXAddr(match.xaddrs), record, m_limits));
    // Wait up to 100 × 10ms for the reboot to start, so the checks below fall inside the reboot.
    for (int wait = 0; wait < 100 && LogCount("onvif-reboot ") == 0; ++wait)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(LogCount("onvif-reboot "), 1u);

    EXPECT_EQ(Probe(200ms).size(), 0u) << "a rebooting device answers no probe";
    const Credentials credentials = admin[0];
    // Neither the old nor the new address answers a call while the device is rebooting.
    for (const char* xaddr : {"http://127.43.0.22:18080/onvif/device_service",
                              "http://127.43.1.22:18080/onvif/device_service"}) {
        EXPECT_NE(
            CallDevice(*ParseXAddr(xaddr), Operation::GetDeviceInformation,
                       EmptyRequestBody(Operation::GetDeviceInformation), &credentials, m_limits)
                .status,
            CallStatus::Ok)
            << xaddr;
    }
    EXPECT_EQ(LogCount("onvif-restart "), 0u) << "still rebooting";

    // The total includes the Hello from the start, so this waits for one more Hello, from the new
    // address, within three seconds.
    const std::vector<Announcement> heard = listener.Wait(2, 3s);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].action, "Hello");
    EXPECT_EQ(heard[1].from, "127.43.1.22");
    const auto back = Probe(200ms);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_STREQ(
        ReadDevice(back.begin()->second, *PickXAddr(back.begin()->second.xaddrs), admin, m_limits)
            .Eth0.IP,
        "127.43.1.22");
}

// A search by scope, as Home Assistant and other clients make it, finds only the devices that
// have every scope asked for.
TEST_F(OnvifEndToEnd, AProbeByScopeIsAnsweredOnlyByTheDevicesThatHaveIt) {
    DiscoveredDevice recorder{};
    std::strcpy(recorder.Eth0.IP, "127.43.0.12");
    std::strcpy(recorder.Model, "NVR-0800");
    std::strcpy(recorder.SN, "REC-1");
    recorder.Port.Private = kServicePort;
    const std::vector<OnvifDeviceEntry> fleet{MakeCamera(10, "127.43.0.10", kServicePort),
                                              MakeCamera(11, "127.43.0.11", kServicePort),
                                              OnvifEntryFromRecord(recorder)};
    StartFleet(fleet);
    const std::string onvif = "onvif://www.onvif.org/";
    const struct {
        std::string scopes;
        std::size_t found;
    } cases[] = {
        {"", 3},
        {onvif + "Profile/Streaming", 3},
        {onvif + "type/Network_Video_Storage", 1},
        {onvif + "name/ONVIF000011 " + onvif + "Profile/Streaming", 1},
        {onvif + "location", 3},
        {onvif + "hardware/SIM-ONVIF", 2},
        {onvif + "hardware/SIM", 0},
        {onvif + "Profile/G", 0},
    };
    // Every search at once, each from a socket of its own.
    std::vector<std::future<std::size_t>> searches;
    for (const auto& c : cases) {
        const std::string id = NewMessageId();
        // The probe is written by hand with the 2005 discovery namespace and carries its scopes
        // exactly as given. An empty Scopes element matches every device.
        const std::string probe =
            R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
            R"(xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" )"
            R"(xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"><s:Header>)"
            "<a:MessageID>" +
            id +
            "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:"
            "discovery</a:To><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
            "</a:Action></s:Header><s:Body><d:Probe><d:Scopes>" +
            c.scopes + "</d:Scopes></d:Probe></s:Body></s:Envelope>";
        // The probe and id are captured by value, so each task keeps them after this loop
        // iteration ends. Results are read back in case order.
        searches.push_back(std::async(std::launch::async, [this, probe, id] {
            return SendProbesOnLoopback(m_simulator.DiscoveryPort(), 300ms, {probe}, {id}).size();
        }));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(searches[i].get(), cases[i].found) << cases[i].scopes;
}

// A fleet record played as an ONVIF device comes back to the SDK as the same record.
TEST_F(OnvifEndToEnd, ARecordPlayedOverOnvifReadsBackTheSame) {
    const struct {
        const char* model;
        const char* user;
    } cases[] = {{"NVR-0800", "admin"}, {"DEC-D4", "operator"}, {"IPC-HX1100", ""}};
    std::vector<OnvifDeviceEntry> fleet;
    std::vector<DiscoveredDevice> records;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Value-initialising the record zeroes it. After strcpy, the unused tails of the char
        // arrays therefore stay zero, which the whole-struct memcmp below relies on.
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
        // A record with no user also has an empty password and is read without credentials. The
        // others are read with their own user and "pw".
        std::strcpy(r.User.P, *cases[i].user ? "pw" : "");
        // The version packs 2 into the upper 16 bits and 10 into the lower ones.
        r.Version = 2u << 16 | 10u;
        r.BuildDate = 2014u << 16 | 7u << 8 | 5u;
        records.push_back(r);
        fleet.push_back(OnvifEntryFromRecord(r));
    }
    StartFleet(fleet);
    const auto found = Probe(300ms);
    ASSERT_EQ(found.size(), records.size());
    const std::vector<Credentials> tried{{"admin", "pw"}, {"operator", "pw"}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ProbeMatch& match = found.at(fleet[i].endpoint);
        const DiscoveredDevice read = ReadDevice(match, *PickXAddr(match.xaddrs), tried, m_limits);
        // The comparison covers every byte of the record, so any field ReadDevice sets differently
        // fails it.
        EXPECT_EQ(std::memcmp(&read, &records[i], sizeof read), 0) << cases[i].model;
    }
}

TEST_F(OnvifEndToEnd, AFleetOf250IsReadConcurrentlyWithABound) {
    std::vector<OnvifDeviceEntry> fleet;
    for (int i = 0; i < 250; ++i) {
        const std::string address =
            "127.44." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        fleet.push_back(MakeCamera(100 + i, address, kServicePort));
    }
    StartFleet(fleet);
    const auto found = Probe(700ms);
    ASSERT_EQ(found.size(), 250u);

    // At most 32 reads run at once, all sharing one login memory.
    DeviceReadPool pool(std::make_shared<LoginMemory>(std::vector<Credentials>{{"admin", "admin"}}),
                        m_limits, 32);
    for (const auto& [endpoint, match] : found)
        pool.Submit(match, *PickXAddr(match.xaddrs));
    std::set<std::string> serials;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Collect reads until none are outstanding or a minute has passed. The 100ms wait lets the
    // deadline be checked between reads.
    while (pool.Outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
        if (const auto read = pool.WaitForRead(100ms)) {
            EXPECT_STREQ(read->record.User.U, "admin");
            serials.insert(read->record.SN);
        }
    }
    // The set drops duplicates, so 250 means every device was read once under a distinct serial.
    // Ids 100 to 349 give the first and last serials checked below.
    EXPECT_EQ(serials.size(), 250u);
    EXPECT_EQ(serials.count("ONVIF000100"), 1u);
    EXPECT_EQ(serials.count("ONVIF000349"), 1u);
}

}  // namespace
}  // namespace quorlin::devsim::onvif
