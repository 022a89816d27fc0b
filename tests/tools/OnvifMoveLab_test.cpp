// quorlin-scan moving an ONVIF camera of the namespace lab that is gone for ten seconds while it
// reboots onto its new address: `set` waits for it, hears its Hello, and says "done" only once
// the camera has answered at the new address.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "SiteLab.h"

using namespace quorlin::test;
using namespace std::chrono_literals;

namespace {

#ifdef QUORLIN_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kCamera = R"(<Fleet><Device Protocol="onvif">
    <Eth0 IP="192.0.2.50" Mask="255.255.255.0" GW="192.0.2.1" DNS1="192.0.2.53" DNS2="192.0.2.53"
          MAC="02:00:00:00:17:04" />
    <Port Private="8080" Http="8080" Rtsp="554" /><SN A="SLOW-CAM" /><User U="" P="" />
    <Behaviour RebootMs="10000" /></Device></Fleet>)";

class OnvifMoveLab : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        if (kSanitized)
            GTEST_SKIP() << "ten moves through ten-second reboots run in the release suite only";
        m_lab = std::make_unique<Lab>();
        m_lab->AddHost("tool");
        m_lab->AddSegment("lana");
        m_lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
        m_lab->AddHost("dev");
        m_lab->Connect("dev", "lana", "eth0", {"192.0.2.254/24"});
        PlayDevices(*m_lab, m_folder, "dev", "eth0", kCamera);
    }

    ProgramResult Set(const std::string& ip) {
        return m_lab->Run(
            "tool",
            {"env", "ZQ_NETSDK_TARGETS=all", DevsimProcess::BinDir() + "/quorlin-scan", "set",
             "SLOW-CAM", ip, "255.255.255.0", "192.0.2.1"},
            150s);
    }

    std::vector<std::string> Log() const {
        std::ifstream in(m_folder.Path() + "/dev-log.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempDir m_folder;
    std::unique_ptr<Lab> m_lab;
};

TEST_F(OnvifMoveLab, EachMoveThroughATenSecondRebootIsConfirmedOnlyOnceTheCameraIsBack) {
    const auto start = std::chrono::steady_clock::now();
    for (int move = 1; move <= 10; ++move) {
        const std::string from = move % 2 ? "192.0.2.50" : "192.0.2.60";
        const std::string to = move % 2 ? "192.0.2.60" : "192.0.2.50";
        const ProgramResult set = Set(to);
        ASSERT_EQ(set.exitCode, 0) << "move " << move << ": " << set.output;
        EXPECT_EQ(set.output, "SLOW-CAM: " + from + " 255.255.255.0 192.0.2.1 -> " + to +
                                  " 255.255.255.0 192.0.2.1: done\n");

        // The log as it stood when `set` ended: this move's reboot is over, the camera is up at
        // its new address, and it has answered a read there since.
        const std::vector<std::string> log = Log();
        std::size_t restarts = 0;
        std::size_t lastRestart = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (JsonField(log[i], "event") == "onvif-restart") {
                ++restarts;
                lastRestart = i;
            }
        }
        ASSERT_EQ(restarts, static_cast<std::size_t>(move)) << "move " << move;
        EXPECT_EQ(JsonField(log[lastRestart], "ip"), to);
        bool readThere = false;
        for (std::size_t i = lastRestart + 1; i < log.size(); ++i) {
            readThere |= JsonField(log[i], "event") == "onvif" && JsonField(log[i], "ip") == to &&
                         JsonField(log[i], "operation") == "GetDeviceInformation" &&
                         JsonField(log[i], "outcome") == "ok";
        }
        EXPECT_TRUE(readThere) << "move " << move << ": no read at " << to << " after the restart";
    }
    std::cout << "[ timing ] ten moves: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  start)
                     .count()
              << " s\n";
}

}  // namespace
