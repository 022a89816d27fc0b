// The package's default network reach: its quorlin-scan, run with no setting at all, finds a
// device that only a broadcast out of every card reaches, while the quorlin-scan of every other
// build stays on loopback. The package's programs run only inside the lab's tool host, whose
// cards lead nowhere but to the lab's own devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "SiteLab.h"

using namespace quorlin::test;

namespace {

class PackageDefault : public ::testing::Test {
protected:
    void SetUp() override {
        QUORLIN_REQUIRE_LAB();
        if (!std::filesystem::exists(QUORLIN_PACKAGE_FILE))
            GTEST_SKIP() << "no package at " QUORLIN_PACKAGE_FILE " (scripts/package builds it)";
        const ProgramResult unpacked =
            RunProgram({"dpkg-deb", "-x", QUORLIN_PACKAGE_FILE, m_root.Path()});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;

        // The device sits on a subnet no card of the tool's machine is on.
        m_lab = OneSegmentSite(m_folder, "203.0.113.254/24",
                               {OnSubnet("SITE-1", "203.0.113.50", "203.0.113.1")});
    }

    // quorlin-scan at `program` inside the tool host, with no SDK setting in its environment.
    ProgramResult ScanWithNoSetting(const std::string& program, const std::string& libraries) {
        return m_lab->Run("tool",
                          {"env", "-u", "ZQ_NETSDK_TARGETS", "-u", "ZQ_NETSDK_PASS_MS", "-u",
                           "ZQ_NETSDK_QUIET_MS", "LD_LIBRARY_PATH=" + libraries, program});
    }

    TempDir m_root;
    TempDir m_folder;
    std::unique_ptr<Lab> m_lab;
};

TEST_F(PackageDefault, ItsScanFindsADeviceOnEveryCardWithNoSetting) {
    // The unpacked programs look for the SDK in the installed private folder first, then here.
    const ProgramResult packaged = ScanWithNoSetting(
        m_root.Path() + "/usr/bin/quorlin-scan", m_root.Path() + "/" QUORLIN_PACKAGE_PRIVATE_DIR);
    ASSERT_EQ(packaged.exitCode, 0) << packaged.output;
    EXPECT_NE(packaged.output.find("SITE-1\tIPC-LAB"), std::string::npos) << packaged.output;
    EXPECT_NE(packaged.output.find("found 1"), std::string::npos) << packaged.output;
}

TEST_F(PackageDefault, TheTestBuildsScanStaysOnLoopback) {
    const ProgramResult built = ScanWithNoSetting(DevsimProcess::BinDir() + "/quorlin-scan",
                                                  DevsimProcess::BinDir() + "/../lib");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(built.output.find("SITE-1"), std::string::npos) << built.output;
    EXPECT_NE(built.output.find("found 0"), std::string::npos) << built.output;
}

}  // namespace
