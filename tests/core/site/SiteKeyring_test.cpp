// The site's passwords in a real Secret Service: a gnome-keyring on a session bus of this test's
// own (with-private-keyring.sh), never the user's. Stored, read back, kept apart per site, and
// read by quorlin-scan started in the site folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "DevsimProcess.h"
#include "SitePasswords.h"

using namespace quorlin::site;
using quorlin::test::DevsimProcess;
using quorlin::test::TempDir;

namespace {

std::vector<UserPassword> Stored(const std::string& folder) {
    SitePasswords site(folder);
    EXPECT_EQ(site.Load(), Keeping::Keyring) << site.KeyringError();
    return site.Pairs();
}

}  // namespace

TEST(SiteKeyring, PairsSavedForASiteAreReadBackByThatSiteOnly) {
    TempDir siteA;
    TempDir siteB;
    SitePasswords a(siteA.Path());
    EXPECT_EQ(a.Load(), Keeping::Keyring) << a.KeyringError();
    EXPECT_TRUE(a.Pairs().empty());
    ASSERT_EQ(a.Add({"admin", "admin"}), "");
    ASSERT_EQ(a.Add({"op", "p:w d"}), "");
    EXPECT_EQ(a.Save(), Keeping::Keyring) << a.KeyringError();
    EXPECT_EQ(a.KeyringError(), "");

    EXPECT_EQ(Stored(siteA.Path() + "/."),
              (std::vector<UserPassword>{{"admin", "admin"}, {"op", "p:w d"}}));
    EXPECT_TRUE(Stored(siteB.Path()).empty());

    ASSERT_TRUE(a.Remove({"admin", "admin"}));
    EXPECT_EQ(a.Save(), Keeping::Keyring);
    EXPECT_EQ(Stored(siteA.Path()), (std::vector<UserPassword>{{"op", "p:w d"}}));

    // The last pair removed deletes the entry.
    ASSERT_TRUE(a.Remove({"op", "p:w d"}));
    EXPECT_EQ(a.Save(), Keeping::Keyring);
    EXPECT_TRUE(Stored(siteA.Path()).empty());
}

// quorlin-scan in a site folder offers that site's pairs: a camera on a password only the
// keyring knows is read whole. With ZQ_NETSDK_ONVIF_USERS set, the variable is offered instead.
TEST(SiteKeyring, QuorlinScanInTheSiteFolderOffersItsPairs) {
    const std::string fleet = R"(<Fleet><Device Protocol="onvif">
        <Eth0 IP="127.66.2.10" Mask="255.0.0.0" GW="127.0.0.1" /><Port Private="18380" />
        <SN A="KEYRING-CAM" /><User U="installer" P="site-secret" /></Device></Fleet>)";
    DevsimProcess sim(fleet, {"--onvif-discovery-port", "0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ::setenv("ZQ_NETSDK_ONVIF_PORT", std::to_string(sim.OnvifPort()).c_str(), 1);

    TempDir folder;
    folder.Write("language.xml", "");
    SitePasswords site(folder.Path());
    ASSERT_EQ(site.Add({"admin", "admin"}), "");
    ASSERT_EQ(site.Add({"installer", "site-secret"}), "");
    ASSERT_EQ(site.Save(), Keeping::Keyring) << site.KeyringError();

    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const auto read = DevsimProcess::RunProgram("quorlin-scan", {"--csv"});
    ::setenv("ZQ_NETSDK_ONVIF_USERS", "admin:admin", 1);
    const auto fromVariable = DevsimProcess::RunProgram("quorlin-scan", {"--csv"});
    ::unsetenv("ZQ_NETSDK_ONVIF_USERS");
    std::filesystem::current_path(before);
    ::unsetenv("ZQ_NETSDK_ONVIF_PORT");

    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("\nKEYRING-CAM,"), std::string::npos) << read.output;
    EXPECT_EQ(read.output.find("needs-password"), std::string::npos) << read.output;
    EXPECT_NE(fromVariable.output.find(",needs-password,"), std::string::npos)
        << fromVariable.output;
}
