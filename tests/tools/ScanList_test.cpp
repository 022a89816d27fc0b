// quorlin-scan's list as a user reads it, against the simulator on loopback: rows sorted by
// address as numbers, the label the window would show (a friendly name from the site folder's
// Config.xml, a camera's sensor label), the count on stderr, a header row on a terminal, and a
// hint on stderr when nothing answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DevsimProcess.h"

using namespace quorlin::test;

namespace {

std::string Device(const std::string& serial, const std::string& model, const std::string& ip,
                   int macLast, const std::string& behaviour = "") {
    return "<Device><Eth0 IP=\"" + ip +
           "\" Mask=\"255.0.0.0\" GW=\"127.0.0.1\" MAC=\"02:00:00:00:67:0" +
           std::to_string(macLast) +
           "\" /><Port Private=\"34567\" Http=\"80\" Rtsp=\"554\" /><SN A=\"" + serial +
           "\" /><User U=\"admin\" P=\"pw\" /><Model A=\"" + model + "\" />" + behaviour +
           "</Device>";
}

// Answers come in any order; the list is by address: .9 before .10 before .100.
const std::string kFleet =
    "<Fleet>" +
    Device("0262CAM1", "IPC-HX1100", "127.67.0.100", 1, "<Behaviour Sensor=\"OV9712\" />") +
    Device("1101DVR1", "DVR-0404", "127.67.0.9", 2) +
    Device("0262DVR2", "DVR-0808", "127.67.0.10", 3) +
    Device("0262CAM2", "IPC-HX1300", "127.67.0.11", 4, "<Behaviour Sensor=\"XX0000\" />") +
    "</Fleet>";

// The window's names: 1101 for the DVR; 0262 names the DVR with that prefix too, but never a
// camera whose sensor labels it.
const std::string kConfig =
    "<Quorlin><DeviceName><Entry SerialNo=\"1101\" Name=\"Front gate\" />"
    "<Entry SerialNo=\"0262\" Name=\"Yard\" /></DeviceName></Quorlin>";

struct Split {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string Read(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ScanList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_devsim.Ready()) << m_devsim.Error(); }

    // quorlin-scan run in `folder` with HOME at `home`, its two outputs apart.
    Split Scan(const std::string& folder, const std::string& home,
               const std::string& arguments = "", const std::string& targets = "") {
        const std::string err = m_files.Path() + "/stderr";
        const auto run = DevsimProcess::RunProgram(
            "/bin/sh",
            {"-c",
             "cd \"$1\" && HOME=\"$2\" " + targets + " exec \"$3\" " + arguments + " 2>\"$4\"",
             "sh", folder, home, DevsimProcess::BinDir() + "/quorlin-scan", err});
        return {run.exitCode, run.output, Read(err)};
    }

    DevsimProcess m_devsim{kFleet};
    TempDir m_site;
    TempDir m_home;
    TempDir m_files;
};

TEST_F(ScanList, RowsAreSortedByAddressAndLabelledAsTheWindowLabelsThem) {
    m_site.Write("Config.xml", kConfig);
    const Split list = Scan(m_site.Path(), m_home.Path());
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.err, "found 4\n");
    const std::string rest = "\t255.0.0.0\t127.0.0.1\t34567\t80\t554\tV0.0 build 0000-00-00\t\n";
    EXPECT_EQ(list.out, "1101DVR1\tDVR-0404\tFront gate\t02:00:00:00:67:02\t127.67.0.9" + rest +
                            "0262DVR2\tDVR-0808\tYard\t02:00:00:00:67:03\t127.67.0.10" + rest +
                            // An unknown sensor leaves the camera's cell empty, as in the window.
                            "0262CAM2\tIPC-HX1300\t\t02:00:00:00:67:04\t127.67.0.11" + rest +
                            "0262CAM1\tIPC-HX1100\tQEMA 1Mpx\t02:00:00:00:67:01\t127.67.0.100" +
                            rest);

    const Split csv = Scan(m_site.Path(), m_home.Path(), "--csv");
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "SN,Model,MAC,LocalIP,NetMask,Gateway,ControlPort,HttpPort,RtspPort,Version,"
              "Diagnosis,Label");
    EXPECT_NE(csv.out.find("\n1101DVR1,DVR-0404,02:00:00:00:67:02,127.67.0.9,"), std::string::npos);
    EXPECT_NE(csv.out.find(",Front gate\n"), std::string::npos) << csv.out;
    const Split json = Scan(m_site.Path(), m_home.Path(), "--json");
    EXPECT_NE(json.out.find("\"Model\":\"IPC-HX1100\",\"Label\":\"QEMA 1Mpx\""), std::string::npos)
        << json.out;
}

TEST_F(ScanList, NamesComeFromTheSiteFolderTheLauncherWouldPick) {
    // The current folder holds none of the window's files: the site is ~/Quorlin.
    std::filesystem::create_directories(m_home.Path() + "/Quorlin");
    std::ofstream(m_home.Path() + "/Quorlin/Config.xml") << kConfig;
    const Split list = Scan(m_site.Path(), m_home.Path());
    EXPECT_NE(list.out.find("\tDVR-0404\tFront gate\t"), std::string::npos) << list.out;

    // A current folder with a Discovery.Xml is a site of its own, without names.
    m_site.Write("Discovery.Xml", "<Quorlin />");
    const Split here = Scan(m_site.Path(), m_home.Path());
    EXPECT_NE(here.out.find("\tDVR-0404\tDVR-0404\t"), std::string::npos) << here.out;
}

TEST_F(ScanList, ATerminalGetsAHeaderRowAboveAlignedColumns) {
    const auto run = DevsimProcess::RunProgram(
        "/usr/bin/script", {"-qec", DevsimProcess::BinDir() + "/quorlin-scan", "/dev/null"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::size_t header = run.output.find("SN        Model       Label");
    ASSERT_NE(header, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1101DVR1  DVR-0404    DVR-0404", header), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\t'), std::string::npos);
}

TEST_F(ScanList, NothingAnsweredSaysWhereItLookedAndWhatToCheck) {
    // A socket that hears the probes and never answers.
    const int deaf = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(deaf, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(deaf, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const std::string format : {"", "--csv", "--json"}) {
        const Split list =
            Scan(m_site.Path(), m_home.Path(), format, "ZQ_NETSDK_TARGETS=" + target);
        EXPECT_EQ(list.exitCode, 0);
        const std::string hint = "quorlin-scan: nothing answered; probed " + target +
                                 " (ZQ_NETSDK_TARGETS). Check ZQ_NETSDK_TARGETS, and that no "
                                 "firewall drops UDP 41894 or 3702.\n";
        EXPECT_EQ(list.err, (format.empty() ? "found 0\n" : "") + hint) << format;
        EXPECT_EQ(list.out.find("nothing"), std::string::npos) << format;
    }
    ::close(deaf);
}

}  // namespace
