// A hostile box beside real ONVIF cameras on a lab LAN: it cannot hide them, flood the list, nor
// get a password that was meant for someone else. The box is tests/support/hostile_onvif_box.py
// on a host of its own; the cameras are the simulator's, each answering from its own address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

constexpr int kCameras = 10;
constexpr const char* kBox = "192.0.2.66";
constexpr const char* kElsewhere = "192.0.2.67";

std::string CameraAddress(int index) {
    return "192.0.2." + std::to_string(10 + index);
}

std::string CameraSerial(int index) {
    char serial[24];
    std::snprintf(serial, sizeof serial, "ONVIF%06d", index);
    return serial;
}

// One request the box received, as its log line tells it.
struct BoxRequest {
    std::string user;  // "-" when anonymous
    bool digest = false;
    bool inClear = false;
};

// What the box's log says of the requests it received.
struct BoxLog {
    int connections = 0;
    std::vector<BoxRequest> requests;

    int RequestsBy(const std::string& user) const {
        int count = 0;
        for (const BoxRequest& request : requests)
            count += request.user == user;
        return count;
    }
    int InClear() const {
        int count = 0;
        for (const BoxRequest& request : requests)
            count += request.inClear;
        return count;
    }
    // A request that named a user without a digest.
    int WithoutDigest() const {
        int count = 0;
        for (const BoxRequest& request : requests)
            count += request.user != "-" && !request.digest;
        return count;
    }
};

// One pass, and how long it took in milliseconds.
std::pair<std::vector<DiscoveredDevice>, long> TimedPass(ToolSdk& sdk) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<DiscoveredDevice> found = sdk.Pass();
    const auto took = std::chrono::steady_clock::now() - start;
    return {std::move(found),
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())};
}

class OnvifTrust : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        m_python = FindProgram("python3");
        if (m_python.empty())
            GTEST_SKIP() << "python3 is missing; the hostile box is a Python script";
        m_lab.emplace();
        m_lab->AddSegment("lana");
        m_lab->AddHost("tool");
        m_lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
        m_lab->AddHost("box");
        m_lab->Connect("box", "lana", "eth0", {std::string(kBox) + "/24"});
        m_lab->AddHost("elsewhere");
        m_lab->Connect("elsewhere", "lana", "eth0", {std::string(kElsewhere) + "/24"});
    }

    void PlayCameras() {
        std::vector<std::string> addresses;
        std::vector<OnvifDeviceEntry> cameras;
        for (int i = 1; i <= kCameras; ++i) {
            addresses.push_back(CameraAddress(i) + "/24");
            cameras.push_back(MakeCamera(i, CameraAddress(i), 8080));
            cameras.back().prefixLength = 24;
        }
        m_lab->AddHost("cams");
        m_lab->Connect("cams", "lana", "eth0", addresses);
        OnvifSimulatorOptions options;
        options.multicastCardAddress = CameraAddress(1);
        options.maxAnswerDelay = 500ms;
        std::string error;
        const NamespaceScope inside = m_lab->Enter("cams");
        ASSERT_TRUE(m_cameras.Start(std::move(cameras), options, error)) << error;
    }

    LabProcess& StartBox(const std::string& host, const std::string& address,
                         std::vector<std::string> arguments) {
        std::vector<std::string> argv = {m_python, QUORLIN_HOSTILE_BOX, "--address", address};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        LabProcess& box = m_lab->Start(host, argv);
        const auto ready = box.ReadLine(20s);
        if (!ready || *ready != "ready")
            throw LabError("the hostile box did not start: " + ready.value_or("nothing"));
        return box;
    }

    // Everything `box` at `address` logged until now: a mark sent to it comes back once all it
    // received before has been written. Called from inside the tool's host.
    static BoxLog LogOf(LabProcess& box, const std::string& address) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(3702);
        inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        BoxLog log;
        bool marked = false;
        for (int attempt = 0; attempt < 5 && !marked; ++attempt) {
            ::sendto(fd, "mark", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            while (const auto line = box.ReadLine(2s)) {
                if (*line == "mark") {
                    marked = true;
                    break;
                }
                if (*line == "connect")
                    ++log.connections;
                else if (line->rfind("request ", 0) == 0)
                    log.requests.push_back(ParseRequest(*line));
            }
        }
        ::close(fd);
        EXPECT_TRUE(marked) << "the box at " << address << " answers its marks";
        return log;
    }

    // "request USER DIGEST CLEARTEXT OPERATION".
    static BoxRequest ParseRequest(const std::string& line) {
        std::istringstream words(line);
        std::string word, digest, inClear;
        BoxRequest request;
        words >> word >> request.user >> digest >> inClear;
        request.digest = digest == "1";
        request.inClear = inClear == "1";
        return request;
    }

    static std::vector<DiscoveredDevice> At(const std::vector<DiscoveredDevice>& found,
                                            const std::string& address) {
        std::vector<DiscoveredDevice> rows;
        for (const DiscoveredDevice& device : found) {
            if (address == device.Eth0.IP)
                rows.push_back(device);
        }
        return rows;
    }

    // The cameras listed with their own serial, their user and their mask: read whole.
    static int CamerasReadWhole(const std::vector<DiscoveredDevice>& found) {
        int whole = 0;
        for (int i = 1; i <= kCameras; ++i) {
            const auto camera = Find(found, CameraSerial(i));
            whole += camera && CameraAddress(i) == camera->Eth0.IP &&
                     std::strcmp(camera->User.U, "admin") == 0 &&
                     std::strcmp(camera->Eth0.Mask, "255.255.255.0") == 0;
        }
        return whole;
    }

    std::string m_python;
    std::optional<Lab> m_lab;
    OnvifSimulator m_cameras;  // after the lab: it stops before the namespaces go
};

// A box answering every probe with 2,000 endpoints whose service takes connections and never
// answers: every camera is still read whole, the box fills at most 16 rows, each from its probe,
// and the pass still delivers them within its limit.
TEST_F(OnvifTrust, ABoxOfThousandsOfSilentEndpointsHidesNoCamera) {
    PlayCameras();
    LabProcess& box = StartBox("box", kBox, {"--endpoints", "2000", "--service", "hang"});
    // A pass limit shorter than the box's hold on a read (the 2 s time-out).
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}, {"ZQ_NETSDK_PASS_MS", "1500"}});
    ASSERT_TRUE(sdk.InsideTheLab());

    const auto [found, passMs] = TimedPass(sdk);
    const auto boxRows = At(found, kBox);
    RecordProperty("pass_ms", static_cast<int>(passMs));
    RecordProperty("cameras_whole", CamerasReadWhole(found));
    RecordProperty("box_rows", static_cast<int>(boxRows.size()));
    EXPECT_EQ(CamerasReadWhole(found), kCameras);
    EXPECT_EQ(boxRows.size(), 16u);
    for (const DiscoveredDevice& row : boxRows)
        EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&row), ZQ_ONVIF_NO_ANSWER) << row.SN;
    // The pass limit cut nothing: the rows of reads given up were delivered before it.
    EXPECT_LT(passMs, 1500);
    const BoxLog log = LogOf(box, kBox);
    EXPECT_EQ(log.connections, 1) << "one read at a time per address, held 2 s";
    EXPECT_EQ(log.InClear(), 0);
}

// A box that never stops sending new endpoints: the pass still ends, before its limit, with every
// camera read whole and the box's 16 rows.
TEST_F(OnvifTrust, ABoxThatNeverStopsSendingHoldsThePassOnlyUntilItsReadsEnd) {
    PlayCameras();
    StartBox("box", kBox, {"--endpoints", "1", "--flood", "30", "--service", "hang"});
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}, {"ZQ_NETSDK_PASS_MS", "1500"}});
    ASSERT_TRUE(sdk.InsideTheLab());
    const auto [found, passMs] = TimedPass(sdk);
    RecordProperty("pass_ms", static_cast<int>(passMs));
    EXPECT_EQ(CamerasReadWhole(found), kCameras);
    EXPECT_EQ(At(found, kBox).size(), 16u);
    EXPECT_LT(passMs, 1500);
}

// The same box with a service that answers: at most 16 rows and 16 reads' requests from it.
TEST_F(OnvifTrust, ABoxThatAnswersForThousandsOfEndpointsGetsSixteenRows) {
    PlayCameras();
    LabProcess& box = StartBox("box", kBox, {"--endpoints", "2000", "--service", "answer"});
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}});
    ASSERT_TRUE(sdk.InsideTheLab());
    const std::vector<DiscoveredDevice> found = sdk.Pass();
    const BoxLog log = LogOf(box, kBox);
    RecordProperty("box_rows", static_cast<int>(At(found, kBox).size()));
    RecordProperty("box_requests", static_cast<int>(log.requests.size()));
    EXPECT_EQ(CamerasReadWhole(found), kCameras);
    EXPECT_EQ(CountBySerial(found)["BOX-ONE"], 16);
    // Five calls a read, anonymous being enough for this box.
    EXPECT_LE(log.requests.size(), 16u * 5);
}

// A match from the box naming a service on a host that never answered: that host gets nothing,
// the box's rows are listed from the probe at the box's address and flagged, and a modify of
// one sends nothing either.
TEST_F(OnvifTrust, AServiceOnAHostThatNeverAnsweredIsSentNothing) {
    LabProcess& box = StartBox("box", kBox,
                               {"--endpoints", "4", "--same-endpoints", "--service", "answer",
                                "--xaddr-host", kElsewhere, "--secret", "Secret-1"});
    LabProcess& other = StartBox("elsewhere", kElsewhere, {"--secret", "Secret-1"});
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "admin:Secret-1"}});
    ASSERT_TRUE(sdk.InsideTheLab());

    const std::vector<DiscoveredDevice> found = sdk.Pass();
    const auto rows = At(found, kBox);
    EXPECT_EQ(rows.size(), 4u);
    for (const DiscoveredDevice& row : rows) {
        EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&row), ZQ_ONVIF_XADDR_ELSEWHERE) << row.SN;
        EXPECT_EQ(row.User.U[0], '\0');
    }
    ASSERT_FALSE(rows.empty());
    DiscoveredDevice moved = rows.front();
    std::strcpy(moved.Eth0.IP, "192.0.2.70");
    std::strcpy(moved.Eth0.Mask, "255.255.255.0");
    std::strcpy(moved.Eth0.GW, "192.0.2.1");
    std::strcpy(moved.User.U, "admin");
    std::strcpy(moved.User.P, "Secret-1");
    EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&moved), 0);

    const BoxLog elsewhere = LogOf(other, kElsewhere);
    const BoxLog answered = LogOf(box, kBox);
    RecordProperty("requests_elsewhere", elsewhere.connections);
    EXPECT_EQ(elsewhere.connections, 0);
    EXPECT_TRUE(elsewhere.requests.empty());
    EXPECT_EQ(answered.connections, 0);
}

// A box that refuses every password, over three passes of one run with three pairs: each pair
// reaches it once, as a digest; new pairs are offered once each again.
TEST_F(OnvifTrust, AnAddressThatRefusedEveryPairIsNotOfferedThemAgain) {
    LabProcess& box = StartBox(
        "box", kBox,
        {"--endpoints", "6", "--same-endpoints", "--service", "refuse", "--secret", "Secret-1",
         "--secret", "Secret-2", "--secret", "Secret-3", "--secret", "Secret-4"});
    ToolSdk sdk(*m_lab, {{"ZQ_NETSDK_ONVIF_USERS", "u1:Secret-1,u2:Secret-2,u3:Secret-3"}});
    ASSERT_TRUE(sdk.InsideTheLab());

    for (int pass = 0; pass < 3; ++pass) {
        const auto rows = At(sdk.Pass(), kBox);
        EXPECT_EQ(rows.size(), 6u) << "pass " << pass;
        for (const DiscoveredDevice& row : rows) {
            EXPECT_STREQ(row.Model, "IPC-BOX (password?)");
            EXPECT_EQ(ZQ_NET_DVR_GetOnvifState(&row), ZQ_ONVIF_NEEDS_PASSWORD);
            EXPECT_EQ(ZQ_NET_DVR_ModifyIPC(&row), 0) << "a locked row sends nothing";
        }
    }
    BoxLog log = LogOf(box, kBox);
    RecordProperty("digests_over_three_passes",
                   static_cast<int>(log.requests.size()) - log.RequestsBy("-"));
    for (const char* user : {"u1", "u2", "u3"})
        EXPECT_EQ(log.RequestsBy(user), 1) << user;
    EXPECT_EQ(log.InClear(), 0);
    EXPECT_EQ(log.WithoutDigest(), 0);

    // New pairs: the new one is offered once; the old ones, given again, once more each.
    const ZQ_OnvifUser pairs[] = {{"u4", "Secret-4"}, {"u1", "Secret-1"}};
    ASSERT_EQ(ZQ_NET_DVR_SetOnvifUsers(pairs, 2), 1);
    sdk.Pass();
    log = LogOf(box, kBox);
    EXPECT_EQ(log.RequestsBy("u4"), 1);
    EXPECT_EQ(log.RequestsBy("u1"), 1);
    EXPECT_EQ(log.RequestsBy("u2") + log.RequestsBy("u3"), 0);
    EXPECT_EQ(log.InClear(), 0);
}

}  // namespace
