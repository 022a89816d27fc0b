// quorlin-scan --users-file: a file only its owner can read gives the pairs, in place of
// ZQ_NETSDK_ONVIF_USERS; any other file is refused with one line and status 2, before anything is
// sent, and the line never repeats a password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "DevsimProcess.h"

using namespace quorlin::test;

namespace {

// Runs the quorlin-scan program through DevsimProcess::RunProgram; the tests read only exitCode
// and output from the result.
DevsimProcess::RunResult Scan(const std::vector<std::string>& arguments) {
    return DevsimProcess::RunProgram("quorlin-scan", arguments);
}

}  // namespace

TEST(ScanUsersFile, AFileOthersCanReadOrABadOneIsRefusedWithOneLine) {
    TempDir folder;
    struct Case {
        std::string content;
        // The permission given with chmod before the run.
        mode_t mode;
        std::string line;  // after "quorlin-scan: users file PATH"
    };
    const Case cases[] = {
        {"admin:hunter2\n", 0644,
         ": others can read it; make it readable by its owner only (chmod 600)"},
        {"admin:hunter2\n", 0640,
         ": others can read it; make it readable by its owner only (chmod 600)"},
        {"admin:hunter2\n", 0604,
         ": others can read it; make it readable by its owner only (chmod 600)"},
        {"admin:ok\nhunter2\n", 0600, ", line 2: no ':' between user and password"},
        {":hunter2\n", 0600, ", line 1: the user is empty"},
    };
    // Numbering gives each case its own file, users1 to users5, so no case reads another case's
    // file.
    int number = 0;
    for (const Case& c : cases) {
        const std::string path = folder.Write("users" + std::to_string(++number), c.content);
        // chmod sets the mode bits exactly, whatever mode the file was created with.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const auto result = Scan({"--users-file", path, "--csv"});
        EXPECT_EQ(result.exitCode, 2) << path;
        EXPECT_EQ(result.output, "quorlin-scan: users file " + path + c.line + "\n");
        // Every file holds hunter2 as a password, so this shows the refusal never repeats it, even
        // in the fourth case, where the line "hunter2" is itself the bad one.
        EXPECT_EQ(result.output.find("hunter2"), std::string::npos);
    }
    // The option after the "set SN" subcommand, naming a path that does not exist, ends with the
    // system's error text.
    const auto missing = Scan({"set", "SN", "--users-file", folder.Path() + "/none"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.output,
              "quorlin-scan: users file " + folder.Path() + "/none: No such file or directory\n");
    // The option as the last argument, with no FILE after it.
    EXPECT_EQ(Scan({"--users-file"}).output, "quorlin-scan: --users-file needs a FILE\n");
}

// The file's pairs are offered, not the variable's: the camera is read whole with them, wherever
// the option stands.
TEST(ScanUsersFile, TheFilePairsAreOfferedInPlaceOfTheVariable) {
    // One ONVIF device whose only account is installer with from-file, so the variable's
    // admin:admin pair cannot read it.
    const std::string fleet = R"(<Fleet><Device Protocol="onvif">
        <Eth0 IP="127.66.3.10" Mask="255.0.0.0" GW="127.0.0.1" /><Port Private="18480" />
        <SN A="FILE-CAM" /><User U="installer" P="from-file" /></Device></Fleet>)";
    DevsimProcess sim(fleet, {"--onvif-discovery-port", "0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ::setenv("ZQ_NETSDK_ONVIF_PORT", std::to_string(sim.OnvifPort()).c_str(), 1);
    ::setenv("ZQ_NETSDK_ONVIF_USERS", "admin:admin", 1);
    TempDir folder;
    const std::string path =
        folder.Write("users", "# this site\nadmin:admin\ninstaller:from-file\n");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

    // No file given, so only the variable's pair is offered, and the row is expected to say
    // needs-password.
    const auto locked = Scan({"--csv"});
    const auto before = Scan({"--users-file", path, "--csv"});
    // The same option placed after --csv, to show its position does not matter.
    const auto after = Scan({"--csv", "--users-file", path});
    ::unsetenv("ZQ_NETSDK_ONVIF_PORT");
    ::unsetenv("ZQ_NETSDK_ONVIF_USERS");

    EXPECT_NE(locked.output.find(",needs-password,"), std::string::npos) << locked.output;
    for (const auto& read : {before, after}) {
        EXPECT_EQ(read.exitCode, 0) << read.output;
        // The SN starts a CSV row after the first line.
        EXPECT_NE(read.output.find("\nFILE-CAM,"), std::string::npos) << read.output;
        EXPECT_EQ(read.output.find("needs-password"), std::string::npos) << read.output;
    }
}
