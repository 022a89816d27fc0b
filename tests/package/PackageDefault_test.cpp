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

        m_lab = MakeSite();
    }

    virtual std::unique_ptr<Lab> MakeSite() {
        // The device sits on a subnet no card of the tool's machine is on.
        return OneSegmentSite(m_folder, "203.0.113.254/24",
                              {OnSubnet("SITE-1", "203.0.113.50", "203.0.113.1")});
    }

    ProgramResult PackagedScan() {
        return ScanWithNoSetting(m_root.Path() + "/usr/bin/quorlin-scan",
                                 m_root.Path() + "/" QUORLIN_PACKAGE_PRIVATE_DIR);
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
    const ProgramResult packaged = PackagedScan();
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

// The tool's machine on a segment where no device answers.
class PackageOnAnEmptySite : public PackageDefault {
protected:
    std::unique_ptr<Lab> MakeSite() override {
        auto lab = std::make_unique<Lab>();
        lab->AddHost("tool");
        lab->AddSegment("lana");
        lab->Connect("tool", "lana", "eth0", {"192.0.2.1/24"});
        return lab;
    }
};

TEST_F(PackageOnAnEmptySite, ItsScanSaysWhereItLookedAndWhatToCheck) {
    const ProgramResult packaged = PackagedScan();
    EXPECT_EQ(packaged.exitCode, 0) << packaged.output;
    EXPECT_EQ(packaged.output,
              "found 0\n"
              "quorlin-scan: nothing answered; probed all (the default; ZQ_NETSDK_TARGETS is not "
              "set) on cards eth0 192.0.2.1/24. Check ZQ_NETSDK_TARGETS, and that no firewall "
              "drops UDP 41894 or 3702.\n");
}

}  // namespace
