// quorlin-scan on a site of the namespace lab: the tool's machine on 192.0.2.0/24, devices left
// on 203.0.113.0/24 where only a broadcast reaches them. The list flags them, `set` and
// `plan --apply` move them onto the tool's subnet, and the pass after proves it.
#include <gtest/gtest.h>

#include "SiteLab.h"

using namespace quorlin::test;

namespace {

LabDevice WithDns(LabDevice device) {
    device.dns = "192.0.2.53";
    return device;
}

class ScanLab : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        m_lab = OneSegmentSite(m_folder, "203.0.113.254/24",
                               {WithDns(OnSubnet("LOST-1", "203.0.113.50", "203.0.113.1", 34567)),
                                WithDns(OnSubnet("LOST-2", "203.0.113.51", "203.0.113.1", 34568)),
                                WithDns(OnSubnet("HOME", "192.0.2.10", "192.0.2.1", 34569))});
    }

    // quorlin-scan inside the tool's host, aimed at every card.
    ProgramResult Scan(const std::vector<std::string>& arguments) {
        // Going through env sets ZQ_NETSDK_TARGETS for this run only, so the scan probes every
        // card of the tool's host.
        std::vector<std::string> argv = {"env", "ZQ_NETSDK_TARGETS=all",
                                         DevsimProcess::BinDir() + "/quorlin-scan"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return m_lab->Run("tool", argv);
    }

    // Declared before m_lab, so it is destroyed after it: the lab is torn down before the folder
    // it was built in goes away.
    TempDir m_folder;
    std::unique_ptr<Lab> m_lab;
};

TEST_F(ScanLab, SetMovesAMisaddressedDeviceOntoTheToolsSubnet) {
    const ProgramResult before = Scan({});
    ASSERT_EQ(before.exitCode, 0) << before.output;
    // The last column is the diagnosis: off-subnet for LOST-1, empty for HOME, which already
    // shares the tool's subnet.
    EXPECT_NE(before.output.find("203.0.113.50\t255.255.255.0\t203.0.113.1\t34567\t80\t554\t"
                                 "V0.0 build 0000-00-00\toff-subnet\n"),
              std::string::npos)
        << before.output;
    EXPECT_NE(before.output.find("192.0.2.10\t255.255.255.0\t192.0.2.1\t34569\t80\t554\t"
                                 "V0.0 build 0000-00-00\t\n"),
              std::string::npos);

    // The arguments are serial, new address, mask and gateway; the reply shows before -> after and
    // the outcome.
    const ProgramResult set = Scan({"set", "LOST-1", "192.0.2.50", "255.255.255.0", "192.0.2.1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output,
              "LOST-1: 203.0.113.50 255.255.255.0 203.0.113.1 -> 192.0.2.50 255.255.255.0 "
              "192.0.2.1: done\n");
    const ProgramResult after = Scan({});
    EXPECT_NE(after.output.find("192.0.2.50\t255.255.255.0\t192.0.2.1\t34567\t80\t554\t"
                                "V0.0 build 0000-00-00\t\n"),
              std::string::npos)
        << after.output;
}

TEST_F(ScanLab, APlanIsAppliedAndEachChangeConfirmed) {
    const std::string plan = m_folder.Write("plan.csv",
                                            "SN,IP,Mask,Gateway\n"
                                            "LOST-1,192.0.2.50,255.255.255.0,192.0.2.1\n"
                                            "LOST-2,192.0.2.51,255.255.255.0,192.0.2.1\n"
                                            "HOME,192.0.2.10,255.255.255.0,192.0.2.1\n");
    const ProgramResult applied = Scan({"plan", plan, "--apply"});
    EXPECT_EQ(applied.exitCode, 0) << applied.output;
    // HOME already matches its line, so it is left unchanged rather than rewritten.
    EXPECT_EQ(
        applied.output,
        "LINE  SN      BEFORE                                  AFTER                               "
        "RESULT\n"
        "2     LOST-1  203.0.113.50 255.255.255.0 203.0.113.1  192.0.2.50 255.255.255.0 "
        "192.0.2.1  done\n"
        "3     LOST-2  203.0.113.51 255.255.255.0 203.0.113.1  192.0.2.51 255.255.255.0 "
        "192.0.2.1  done\n"
        "4     HOME    192.0.2.10 255.255.255.0 192.0.2.1      192.0.2.10 255.255.255.0 "
        "192.0.2.1  unchanged\n");

    // Applied again, nothing is left to change.
    const ProgramResult again = Scan({"plan", plan});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    // Without --apply nothing is written, and no row's result reads change, because every device
    // already matches its line.
    EXPECT_EQ(again.output.find("change\n"), std::string::npos) << again.output;
}

}  // namespace
