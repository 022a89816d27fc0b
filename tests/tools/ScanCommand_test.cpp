// quorlin-scan as a program: the list with its diagnosis against the simulator on loopback, the
// comparison of fixture records, and one clear line with a non-zero status for bad input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DevsimProcess.h"

using namespace quorlin::test;

namespace {

std::string Device(const std::string& serial, const std::string& ip, const std::string& mac,
                   const std::string& dns = "127.0.0.53") {
    return "<Device><Eth0 IP=\"" + ip + "\" Mask=\"255.0.0.0\" GW=\"127.0.0.1\" DNS1=\"" + dns +
           "\" DNS2=\"" + dns + "\" MAC=\"" + mac +
           "\" /><Port Private=\"34567\" Http=\"80\" Rtsp=\"554\" /><SN A=\"" + serial +
           "\" /><User U=\"admin\" P=\"pw\" /><Model A=\"IPC-LOOP\" /></Device>";
}

const std::string kFleet = "<Fleet>" + Device("LOOP-1", "127.66.0.10", "02:00:00:00:66:01") +
                           Device("LOOP-2", "127.66.0.11", "02:00:00:00:66:02", "") + "</Fleet>";

std::string Data(const std::string& name) {
    return std::string(std::getenv("QUORLIN_TEST_DATA")) + "/scan/" + name;
}

DevsimProcess::RunResult Scan(const std::vector<std::string>& arguments) {
    return DevsimProcess::RunProgram("quorlin-scan", arguments);
}

// One line on stderr naming the problem; nothing else.
void ExpectOneLine(const DevsimProcess::RunResult& result, const std::string& text) {
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_EQ(result.output, "quorlin-scan: " + text + "\n");
}

class ScanCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_devsim.Ready()) << m_devsim.Error(); }
    DevsimProcess m_devsim{kFleet};
    TempDir m_folder;
};

}  // namespace

TEST_F(ScanCommand, ListsEachDeviceWithItsDiagnosisInEveryFormat) {
    const auto table = Scan({});
    EXPECT_EQ(table.exitCode, 0) << table.output;
    EXPECT_NE(table.output.find("LOOP-1\tIPC-LOOP\t02:00:00:00:66:01\t127.66.0.10\t255.0.0.0\t"
                                "127.0.0.1\t34567\t80\t554\tV0.0 build 0000-00-00\t\n"),
              std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("found 2\n"), std::string::npos);
    // Not a terminal: no progress line.
    EXPECT_EQ(table.output.find('\r'), std::string::npos);

    const auto csv = Scan({"--csv"});
    EXPECT_EQ(csv.output.rfind("SN,Model,MAC,LocalIP,NetMask,Gateway,ControlPort,HttpPort,"
                               "RtspPort,Version,Diagnosis\n",
                               0),
              0u)
        << csv.output;
    EXPECT_NE(csv.output.find("LOOP-2,IPC-LOOP,02:00:00:00:66:02,127.66.0.11,"), std::string::npos);

    const auto json = Scan({"--json"});
    EXPECT_NE(json.output.find("\"SN\":\"LOOP-1\""), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"Diagnosis\":\"\""), std::string::npos);
    EXPECT_NE(json.output.find("{\"found\":2}"), std::string::npos);
}

TEST_F(ScanCommand, APlanIsPreviewedWithItsConflicts) {
    const std::string plan = m_folder.Write("plan.csv",
                                            "SN,IP,Mask,Gateway\n"
                                            "LOOP-1,127.66.0.20,255.0.0.0,127.0.0.1\n"
                                            "LOOP-2,127.66.0.10,255.0.0.0,127.0.0.1\n"
                                            "MISSING,127.66.0.30,255.0.0.0,127.0.0.1\n");
    const auto preview = Scan({"plan", plan});
    EXPECT_EQ(preview.exitCode, 1) << preview.output;
    // LOOP-1 moves away from 127.66.0.10, so LOOP-2 may take it.
    EXPECT_EQ(
        preview.output,
        "LINE  SN       BEFORE                           AFTER                            PLAN\n"
        "2     LOOP-1   127.66.0.10 255.0.0.0 127.0.0.1  127.66.0.20 255.0.0.0 127.0.0.1  "
        "change\n"
        "3     LOOP-2   127.66.0.11 255.0.0.0 127.0.0.1  127.66.0.10 255.0.0.0 127.0.0.1  "
        "change\n"
        "4     MISSING  -                                127.66.0.30 255.0.0.0 127.0.0.1  "
        "conflict: not found\n"
        "1 conflict\n");
    // A preview sends nothing.
    EXPECT_TRUE(m_devsim.Events("modify").empty());
}

TEST_F(ScanCommand, BadInputGetsOneClearLine) {
    const std::string shortLine =
        m_folder.Write("short.csv", "LOOP-1,127.66.0.20,255.0.0.0,127.0.0.1\nLOOP-2,127.66.0.21\n");
    ExpectOneLine(Scan({"plan", shortLine}),
                  shortLine + ":2: expected 4 fields (SN or MAC, IP, mask, gateway), found 2");
    ExpectOneLine(Scan({"set", "NOBODY", "127.66.0.40", "255.0.0.0", "127.0.0.1"}),
                  "no device with SN 'NOBODY' answered");
    ExpectOneLine(Scan({"set", "LOOP-1", "127.66.0.256", "255.0.0.0", "127.0.0.1"}),
                  "invalid IP: '127.66.0.256' is not a dotted address of four numbers up to 255");
    ExpectOneLine(Scan({"set", "LOOP-1", "127.66.0.40", "255.0.0.0", "127.0.0..1"}),
                  "invalid gateway: '127.0.0..1' is not a dotted address of four numbers up to "
                  "255");
    ExpectOneLine(Scan({"set", "LOOP-1", "127.066.000.0040", "255.0.0.0", "127.0.0.1"}),
                  "invalid IP: '127.066.000.0040' is longer than 15 characters");
    // The window sends nothing for a device whose own DNS entries are not addresses.
    ExpectOneLine(Scan({"set", "LOOP-2", "127.66.0.41", "255.0.0.0", "127.0.0.1"}),
                  "not sent: the device's DNS1 '' or DNS2 '' is not a dotted address, and the "
                  "window sends nothing for such a device");
    ExpectOneLine(Scan({"plan", m_folder.Path() + "/absent.csv"}),
                  "cannot read " + m_folder.Path() + "/absent.csv");
    ExpectOneLine(Scan({"diff", Data("before.Discovery.Xml")}),
                  "usage: quorlin-scan diff OLD.xml NEW.xml");
    EXPECT_TRUE(m_devsim.Events("modify").empty());
}

TEST_F(ScanCommand, SetMovesADeviceAndConfirmsIt) {
    // Leading zeros are sent as typed, as the window sends them; the device reports its address
    // without them.
    const auto set = Scan({"set", "LOOP-1", "127.66.0.050", "255.0.0.0", "127.0.0.1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output,
              "LOOP-1: 127.66.0.10 255.0.0.0 127.0.0.1 -> 127.66.0.50 255.0.0.0 127.0.0.1: done\n");
}

TEST(ScanDiff, ComparesTwoRecordsBySerialNumber) {
    struct Case {
        const char* before;
        const char* after;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"before.Discovery.Xml", "after.Discovery.Xml", 1,
         "removed GATE-CAM (IPC-1000, 192.0.2.30)\n"
         "added YARD-CAM (IPC-1000, 192.0.2.40)\n"
         "changed LOBBY-CAM: Eth0.IP '192.0.2.10' -> '192.0.2.11'; Eth0.GW '192.0.2.1' -> "
         "'192.0.2.254'; Port.Http '80' -> '8080'; User.P changed\n"},
        {"after.Discovery.Xml", "after.Discovery.Xml", 0, "no differences\n"},
        {"before.Discovery.Xml", "truncated.Discovery.Xml", 2,
         "quorlin-scan: " + Data("truncated.Discovery.Xml") +
             ": not a readable Discovery.Xml (missing, too large or not well-formed XML)\n"},
        {"absent.Discovery.Xml", "after.Discovery.Xml", 2,
         "quorlin-scan: " + Data("absent.Discovery.Xml") +
             ": not a readable Discovery.Xml (missing, too large or not well-formed XML)\n"},
    };
    for (const Case& c : cases) {
        const auto diff = Scan({"diff", Data(c.before), Data(c.after)});
        EXPECT_EQ(diff.exitCode, c.exitCode) << c.before << ' ' << c.after;
        EXPECT_EQ(diff.output, c.output);
    }
}

// An ONVIF camera whose password the tool lacks: the list says so in every format, and `set`
// names the password, with status 1, and sends nothing.
TEST(ScanOnvif, ALockedCameraIsDiagnosedAndSetNamesTheMissingPassword) {
    const std::string fleet = R"(<Fleet><Device Protocol="onvif">
        <Eth0 IP="127.66.1.10" Mask="255.0.0.0" GW="127.0.0.1" /><Port Private="18280" />
        <SN A="LOCKED-CAM" /><User U="admin" P="camera-only" /></Device></Fleet>)";
    DevsimProcess sim(fleet, {"--onvif-discovery-port", "0"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ::setenv("ZQ_NETSDK_ONVIF_PORT", std::to_string(sim.OnvifPort()).c_str(), 1);
    ::setenv("ZQ_NETSDK_ONVIF_USERS", "admin:admin", 1);

    const auto csv = Scan({"--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.output;
    const std::size_t row = csv.output.find("\n") + 1;
    const std::string serial = csv.output.substr(row, csv.output.find(',', row) - row);
    EXPECT_NE(csv.output.find(",IPC-SIM (password?),"), std::string::npos) << csv.output;
    EXPECT_NE(csv.output.find(",needs-password\n"), std::string::npos) << csv.output;
    EXPECT_NE(Scan({}).output.find("\tneeds-password\n"), std::string::npos);
    EXPECT_NE(Scan({"--json"}).output.find("\"Diagnosis\":\"needs-password\""), std::string::npos);

    const auto set = Scan({"set", serial, "127.66.1.20", "255.0.0.0", "127.0.0.1"});
    EXPECT_EQ(set.exitCode, 1) << set.output;
    EXPECT_NE(set.output.find("password"), std::string::npos) << set.output;
    EXPECT_EQ(set.output.find("DNS"), std::string::npos) << set.output;
    for (const std::string& request : sim.Events("onvif"))
        EXPECT_EQ(request.find("SetNetworkInterfaces"), std::string::npos) << request;
    ::unsetenv("ZQ_NETSDK_ONVIF_PORT");
    ::unsetenv("ZQ_NETSDK_ONVIF_USERS");
}
