// quorlin-scan as a program: the list with its diagnosis against the simulator on loopback, the
// comparison of fixture records, and one clear line with a non-zero status for bad input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "DevsimProcess.h"

using namespace quorlin::test;

namespace {

// Builds one device element of the fleet XML the simulator plays. An empty dns leaves DNS1 and
// DNS2 empty, which set refuses further on.
std::string Device(const std::string& serial, const std::string& ip, const std::string& mac,
                   const std::string& dns = "127.0.0.53") {
    return "<Device><Eth0 IP=\"" + ip + "\" Mask=\"255.0.0.0\" GW=\"127.0.0.1\" DNS1=\"" + dns +
           "\" DNS2=\"" + dns + "\" MAC=\"" + mac +
           "\" /><Port Private=\"34567\" Http=\"80\" Rtsp=\"554\" /><SN A=\"" + serial +
           "\" /><User U=\"admin\" P=\"pw\" /><Model A=\"IPC-LOOP\" /></Device>";
}

// LOOP-1 is a complete device; LOOP-2 has empty DNS entries.
const std::string kFleet = "<Fleet>" + Device("LOOP-1", "127.66.0.10", "02:00:00:00:66:01") +
                           Device("LOOP-2", "127.66.0.11", "02:00:00:00:66:02", "") + "</Fleet>";

// Fixture records are read from the scan folder under QUORLIN_TEST_DATA.
std::string Data(const std::string& name) {
    return std::string(std::getenv("QUORLIN_TEST_DATA")) + "/scan/" + name;
}

DevsimProcess::RunResult Scan(const std::vector<std::string>& arguments) {
    return DevsimProcess::RunProgram("quorlin-scan", arguments);
}

// One line on stderr naming the problem; nothing else.
void ExpectOneLine(const DevsimProcess::RunResult& result, const std::string& text) {
    // Bad input exits with 2, whereas conflicts and unconfirmed moves exit with 1 further on. The
    // output is exactly that line, with the program's name in front.
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_EQ(result.output, "quorlin-scan: " + text + "\n");
}

class ScanCommand : public ::testing::Test {
protected:
    // Each test of the fixture gets its own simulator playing kFleet and its own temporary folder.
    // The test stops at once if the simulator did not start.
    void SetUp() override { ASSERT_TRUE(m_devsim.Ready()) << m_devsim.Error(); }
    DevsimProcess m_devsim{kFleet};
    TempDir m_folder;
};

}  // namespace

TEST_F(ScanCommand, ListsEachDeviceWithItsDiagnosisInEveryFormat) {
    const auto table = Scan({});
    EXPECT_EQ(table.exitCode, 0) << table.output;
    // Table rows are tab-separated. The model appears twice, the version is the simulator's
    // placeholder, and the last column, the diagnosis, is empty for a healthy device.
    EXPECT_NE(
        table.output.find("LOOP-1\tIPC-LOOP\tIPC-LOOP\t02:00:00:00:66:01\t127.66.0.10\t255.0.0.0\t"
                          "127.0.0.1\t34567\t80\t554\tV0.0 build 0000-00-00\t\n"),
        std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("found 2\n"), std::string::npos);
    // Not a terminal: no progress line.
    EXPECT_EQ(table.output.find('\r'), std::string::npos);

    const auto csv = Scan({"--csv"});
    // rfind from position 0 can only match at the start, so this checks that the CSV begins with
    // its header.
    EXPECT_EQ(csv.output.rfind("SN,Model,MAC,LocalIP,NetMask,Gateway,ControlPort,HttpPort,"
                               "RtspPort,Version,Diagnosis,Label\n",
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
    // '127.066.000.0040' is 16 characters, one past the limit, even though each group is a number
    // up to 255.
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
    // None of these runs reached the simulator with a modify.
    EXPECT_TRUE(m_devsim.Events("modify").empty());
}

// Input that is not what it claims is refused before any probe or change is sent.
TEST_F(ScanCommand, InputThatIsNotWhatItClaimsIsRefusedBeforeAnythingIsSent) {
    const std::string nul =
        m_folder.Write("nul.csv", std::string("LOOP-1,127.66.0.20,255.0.0.0,127.0.0.1\nLOOP-2") +
                                      '\0' + "LOOP-3,127.66.0.21,255.0.0.0,127.0.0.1\n");
    const std::string fifo = m_folder.Path() + "/fifo.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string gap =
        m_folder.Write("gap.csv", "LOOP-1,127.66.0.20,255.255.0.255,127.0.0.1\n");
    const std::string noGap = "is not a netmask: its ones must come first, without a gap";
    // A directory, a FIFO and /dev/null are each refused for their file type, with or without
    // --apply. The mask with a gap is refused both from a plan and from set.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"plan", nul, "--apply"}, nul + ":2: a control byte (0x00) in the line"},
        {{"plan", m_folder.Path(), "--apply"}, m_folder.Path() + ": not a regular file"},
        {{"plan", fifo}, fifo + ": not a regular file"},
        {{"plan", "/dev/null"}, "/dev/null: not a regular file"},
        {{"plan", gap, "--apply"}, gap + ":1: invalid mask: '255.255.0.255' " + noGap},
        {{"set", "LOOP-1", "127.66.0.40", "255.255.0.255", "127.0.0.1"},
         "invalid mask: '255.255.0.255' " + noGap},
    };
    for (const auto& [arguments, line] : cases)
        ExpectOneLine(Scan(arguments), line);
    // There is no probe either: every refusal here comes before discovery starts.
    EXPECT_TRUE(m_devsim.Events("probe").empty());
    EXPECT_TRUE(m_devsim.Events("modify").empty());
}

// `plan --apply` killed while it sends: every device that got a change is in the journal.
TEST(ScanJournal, AfterAKillTheJournalNamesEveryChangeSent) {
    // Forty devices leave the kill time to land while most of the changes are still unsent.
    constexpr int kDevices = 40;
    std::string fleet = "<Fleet>";
    std::string plan = "SN,IP,Mask,Gateway\n";
    for (int n = 0; n < kDevices; ++n) {
        char mac[18];
        // The last MAC byte is n in two hex digits, so device 39 gets 02:00:00:00:67:27.
        std::snprintf(mac, sizeof mac, "02:00:00:00:67:%02x", n);
        fleet += Device("JOURNAL-" + std::to_string(n), "127.67.0." + std::to_string(n + 10), mac);
        // Device n moves from 127.67.0.(n+10) to 127.67.1.(n+10). With the header first, device n
        // sits on plan line n + 2.
        plan += "JOURNAL-" + std::to_string(n) + ",127.67.1." + std::to_string(n + 10) +
                ",255.0.0.0,127.0.0.1\n";
    }
    DevsimProcess devsim(fleet + "</Fleet>");
    ASSERT_TRUE(devsim.Ready()) << devsim.Error();
    TempDir folder;
    const std::string planFile = folder.Write("site.csv", plan);
    const std::string journalFile = planFile + ".log";

    const std::string program = DevsimProcess::BinDir() + "/quorlin-scan";
    const char* argv[] = {program.c_str(), "plan", planFile.c_str(), "--apply", nullptr};
    // The child sends its output to /dev/null and runs quorlin-scan. If execv fails, _exit(127)
    // leaves at once, without running the parent's exit handlers in the child.
    const pid_t scan = ::fork();
    ASSERT_GE(scan, 0);
    if (scan == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    const auto readJournal = [&] {
        std::ifstream in(journalFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    const auto sending = [](const std::vector<std::string>& lines) {
        std::set<std::string> serials;
        for (const std::string& line : lines) {
            // 9 is the length of ",sending,". The serial is the text between the first and second
            // commas after it: ",sending,5,JOURNAL-3,02:..." leaves "5,JOURNAL-3,...", whose
            // serial is JOURNAL-3.
            const auto fields = line.find(",sending,") != std::string::npos
                                    ? line.substr(line.find(",sending,") + 9)
                                    : std::string();
            if (!fields.empty())
                serials.insert(
                    fields.substr(fields.find(',') + 1,
                                  fields.find(',', fields.find(',') + 1) - fields.find(',') - 1));
        }
        return serials;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Killed once ten changes are under way: nine of them have been answered.
    constexpr std::size_t kUnderWay = 10;
    // Polls every 200 microseconds until ten distinct serials are journalled as sending, or until
    // 20 seconds pass.
    while (sending(readJournal()).size() < kUnderWay && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(scan, SIGKILL);
    // A child ended by SIGKILL is reported as 128 + 9 = 137.
    ASSERT_EQ(EndChild(scan, SIGKILL, std::chrono::seconds(5)), 128 + SIGKILL);

    const std::vector<std::string> journal = readJournal();
    ASSERT_GE(journal.size(), 3u);
    // The journal opens with its CSV header, then a line starting with "# ".
    EXPECT_EQ(journal[0], "time,event,line,SN,MAC,before,after");
    EXPECT_EQ(journal[1].rfind("# ", 0), 0u) << journal[1];
    const std::set<std::string> journalled = sending(journal);
    EXPECT_GE(journalled.size(), kUnderWay);
    // The simulator's own log of the changes that reached a device.
    EXPECT_TRUE(devsim.WaitForLog([&](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return JsonField(line, "event") == "modify";
               }) >= static_cast<long>(kUnderWay) - 1;
    }));
    std::set<std::string> changed;
    for (const std::string& line : devsim.Events("modify"))
        changed.insert(JsonField(line, "device").value_or("?"));
    // Each device the simulator saw modified must be among the journalled serials, so the journal
    // entry has to come before the change.
    for (const std::string& serial : changed)
        EXPECT_EQ(journalled.count(serial), 1u) << serial << " was changed, not journalled";
    // A line of the journal in full.
    const std::string first = *std::find_if(journal.begin(), journal.end(), [](const auto& l) {
        return l.find(",sending,") != std::string::npos;
    });
    // Takes the set's first serial in string order, so JOURNAL-10 would come before JOURNAL-2; n
    // is read back from its number.
    const std::string serial = *journalled.begin();
    const int n = std::stoi(serial.substr(std::string("JOURNAL-").size()));
    EXPECT_NE(journal.end(),
              std::find_if(journal.begin(), journal.end(),
                           [&](const auto& l) {
                               char mac[18];
                               std::snprintf(mac, sizeof mac, "02:00:00:00:67:%02x", n);
                               return l.find(",sending," + std::to_string(n + 2) + "," + serial +
                                             "," + mac + ",127.67.0." + std::to_string(n + 10) +
                                             " 255.0.0.0 127.0.0.1,127.67.1." +
                                             std::to_string(n + 10) + " 255.0.0.0 127.0.0.1") !=
                                      std::string::npos;
                           }))
        << first;
}

TEST_F(ScanCommand, SetMovesADeviceAndConfirmsIt) {
    // Leading zeros are sent as typed, as the window sends them; the device reports its address
    // without them.
    const auto set = Scan({"set", "LOOP-1", "127.66.0.050", "255.0.0.0", "127.0.0.1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output,
              "LOOP-1: 127.66.0.10 255.0.0.0 127.0.0.1 -> 127.66.0.50 255.0.0.0 127.0.0.1: done\n");
}

// A device whose serial sets the terminal's title and whose model is a spreadsheet formula.
TEST(ScanShownText, TextFromDevicesAndFilesIsShownAsData) {
    const std::string hostile =
        "<Device><Eth0 IP=\"127.66.0.60\" Mask=\"255.0.0.0\" GW=\"127.0.0.1\" DNS1=\"127.0.0.53\" "
        "DNS2=\"127.0.0.53\" MAC=\"02:00:00:00:66:60\" /><Port Private=\"34567\" Http=\"80\" "
        "Rtsp=\"554\" /><SN A=\"T&#x1b;]0;owned&#x7;&#x9b;Z\" /><User U=\"admin\" P=\"pw\" />"
        "<Model A=\"=cmd|x\" /></Device>";
    DevsimProcess devsim("<Fleet>" + hostile + "</Fleet>");
    ASSERT_TRUE(devsim.Ready()) << devsim.Error();
    TempDir folder;
    // The expected serial shows each control byte as a four-character \xNN escape instead of the
    // byte itself.
    const std::string shownSerial = "T\\x1b]0;owned\\x07\\x9bZ";
    // Passes only when none of the raw bytes 0x1b, 0x07 or 0x9b appears in the output, nor the
    // byte sequence \xe2\x80\xae.
    const auto noControls = [](const std::string& output) {
        return output.find_first_of("\x1b\x07\x9b") == std::string::npos &&
               output.find("\xe2\x80\xae") == std::string::npos;
    };

    const auto table = Scan({});
    EXPECT_NE(table.output.find(shownSerial + "\t=cmd|x\t"), std::string::npos) << table.output;
    const auto csv = Scan({"--csv"});
    // In CSV the model that starts with '=' gets a leading apostrophe, so a spreadsheet shows it
    // as text.
    EXPECT_NE(csv.output.find(shownSerial + ",'=cmd|x,"), std::string::npos) << csv.output;
    const auto json = Scan({"--json"});
    EXPECT_NE(json.output.find("\"SN\":\"T\\u001b]0;owned\\u0007\\u009bZ\""), std::string::npos)
        << json.output;
    const auto plan = Scan({"plan", folder.Write("plan.csv",
                                                 "02:00:00:00:66:60,127.66.0.61,255.0.0.0,"
                                                 "127.0.0.1\n")});
    // The plan table pads the escaped serial like any other.
    EXPECT_NE(plan.output.find("1     " + shownSerial + "  127.66.0.60"), std::string::npos)
        << plan.output;
    const auto set = Scan({"set", "x", "127.66.0.1\x1b[2J", "255.0.0.0", "127.0.0.1"});
    // Text typed on the command line is escaped the same way inside the error message.
    EXPECT_EQ(set.output,
              "quorlin-scan: invalid IP: '127.66.0.1\\x1b[2J' is not a dotted address of four "
              "numbers up to 255\n");
    const std::string record =
        "<TREE><Node><Eth0 IP=\"192.0.2.9\" /><SN A=\"T&#x1b;]0;owned&#x7;\" "
        "/><Model A=\"M\xe2\x80\xae\" /></Node></TREE>";
    const auto diff =
        Scan({"diff", folder.Write("old.xml", "<TREE />"), folder.Write("new.xml", record)});
    EXPECT_NE(diff.output.find("added T\\x1b]0;owned\\x07 (M\\u202e, 192.0.2.9)"),
              std::string::npos)
        << diff.output;
    for (const auto* result : {&table, &csv, &json, &plan, &set, &diff})
        EXPECT_TRUE(noControls(result->output)) << result->output;
}

TEST(ScanDiff, ComparesTwoRecordsBySerialNumber) {
    struct Case {
        const char* before;
        const char* after;
        int exitCode;
        std::string output;
    };
    // Status is 1 with differences, 0 without, and 2 when a file cannot be read. A missing file
    // and a truncated one get the same message.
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

    // The quorlin-scan runs inherit the variables set just above. The port points the SDK at the
    // simulator, and admin:admin does not match the camera's camera-only password, so the camera
    // stays locked.
    const auto csv = Scan({"--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.output;
    // Reads the first row's serial: the text after the header's newline, up to the next comma.
    const std::size_t row = csv.output.find("\n") + 1;
    const std::string serial = csv.output.substr(row, csv.output.find(',', row) - row);
    EXPECT_NE(csv.output.find(",IPC-SIM (password?),"), std::string::npos) << csv.output;
    // The diagnosis column, then the label, which CSV keeps last.
    EXPECT_NE(csv.output.find(",needs-password,IPC-SIM (password?)\n"), std::string::npos)
        << csv.output;
    EXPECT_NE(Scan({}).output.find("\tneeds-password\n"), std::string::npos);
    EXPECT_NE(Scan({"--json"}).output.find("\"Diagnosis\":\"needs-password\""), std::string::npos);

    // set gets the serial read from the CSV. It exits 1 naming the password rather than the DNS
    // check, although this camera has no DNS entries in the fleet.
    const auto set = Scan({"set", serial, "127.66.1.20", "255.0.0.0", "127.0.0.1"});
    EXPECT_EQ(set.exitCode, 1) << set.output;
    EXPECT_NE(set.output.find("password"), std::string::npos) << set.output;
    EXPECT_EQ(set.output.find("DNS"), std::string::npos) << set.output;
    // Checks that no SetNetworkInterfaces request reached the simulator.
    for (const std::string& request : sim.Events("onvif"))
        EXPECT_EQ(request.find("SetNetworkInterfaces"), std::string::npos) << request;
    ::unsetenv("ZQ_NETSDK_ONVIF_PORT");
    ::unsetenv("ZQ_NETSDK_ONVIF_USERS");
}

namespace {

// A loopback UDP port nobody holds now, for the simulator's Hello to go to.
uint16_t FreeLoopbackPort() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is then closed so the simulator can bind that number.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string RebootingCamera(const std::string& serial, const std::string& ip, int rebootMs) {
    // Builds one ONVIF camera with empty credentials. RebootMs is how long the camera stays away
    // after a change: 1000 for the quick move and 600000 for the one that never returns in time.
    return R"(<Fleet><Device Protocol="onvif"><Eth0 IP=")" + ip +
           R"(" Mask="255.0.0.0" GW="127.0.0.1" DNS1="127.0.0.53" DNS2="127.0.0.53" />)"
           R"(<Port Private="18290" /><SN A=")" +
           serial + R"(" /><User U="" P="" /><Behaviour RebootMs=")" + std::to_string(rebootMs) +
           R"(" /></Device></Fleet>)";
}

// Points the SDK of the programs a test runs at the simulator's ONVIF devices, and its Hello
// watch at `helloPort`, for the test's length.
class OnvifEnvironment {
public:
    // setenv with overwrite 1 replaces any earlier value. The destructor removes both variables,
    // so later tests in the process start without them.
    OnvifEnvironment(const DevsimProcess& sim, uint16_t helloPort) {
        ::setenv("ZQ_NETSDK_ONVIF_PORT", std::to_string(sim.OnvifPort()).c_str(), 1);
        ::setenv("ZQ_NETSDK_ONVIF_HELLO_PORT", std::to_string(helloPort).c_str(), 1);
    }
    ~OnvifEnvironment() {
        ::unsetenv("ZQ_NETSDK_ONVIF_PORT");
        ::unsetenv("ZQ_NETSDK_ONVIF_HELLO_PORT");
    }
};

}  // namespace

// A camera gone for a second: `set` waits, hears its Hello on the loopback port, and
// says "done" only after the camera has answered a read at its new address; a plan moves it back
// the same way.
TEST(ScanOnvifMove, AMoveThroughARebootIsConfirmedOnceTheCameraAnswersAtItsNewAddress) {
    const uint16_t helloPort = FreeLoopbackPort();
    DevsimProcess sim(
        RebootingCamera("MOVE-CAM", "127.66.3.10", 1000),
        {"--onvif-discovery-port", "0", "--hello-to", "127.0.0.1:" + std::to_string(helloPort)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const OnvifEnvironment environment(sim, helloPort);

    const auto set = Scan({"set", "MOVE-CAM", "127.66.3.20", "255.0.0.0", "127.0.0.1"});
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(
        set.output,
        "MOVE-CAM: 127.66.3.10 255.0.0.0 127.0.0.1 -> 127.66.3.20 255.0.0.0 127.0.0.1: done\n");
    // From the restart on, the simulator's log must show three things: a restart at the new
    // address, a Hello sent to the watched port, and a successful GetDeviceInformation at the new
    // address.
    const std::vector<std::string> log = sim.LogLines();
    const auto restart = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return JsonField(line, "event") == "onvif-restart";
    });
    ASSERT_NE(restart, log.end());
    EXPECT_EQ(JsonField(*restart, "ip"), "127.66.3.20");
    EXPECT_TRUE(std::any_of(restart, log.end(), [&](const std::string& line) {
        return JsonField(line, "event") == "onvif-announce" && JsonField(line, "kind") == "hello" &&
               JsonField(line, "to") == "127.0.0.1:" + std::to_string(helloPort);
    }));
    EXPECT_TRUE(std::any_of(restart, log.end(), [](const std::string& line) {
        return JsonField(line, "event") == "onvif" && JsonField(line, "ip") == "127.66.3.20" &&
               JsonField(line, "operation") == "GetDeviceInformation" &&
               JsonField(line, "outcome") == "ok";
    }));

    const TempDir folder;
    const std::string plan =
        folder.Write("plan.csv", "SN,IP,Mask,Gateway\nMOVE-CAM,127.66.3.10,255.0.0.0,127.0.0.1\n");
    // The plan moves the camera back with a 60-second wait. A second restart shows that this move
    // really happened.
    const auto applied = Scan({"plan", plan, "--apply", "--wait", "60"});
    EXPECT_EQ(applied.exitCode, 0) << applied.output;
    EXPECT_NE(applied.output.find("127.66.3.10 255.0.0.0 127.0.0.1  done\n"), std::string::npos)
        << applied.output;
    EXPECT_EQ(sim.Events("onvif-restart").size(), 2u);
}

// A camera that stays away past the wait: status 1, and the reason, not a false "done".
TEST(ScanOnvifMove, ACameraThatStaysAwayPastTheWaitFailsWithTheReason) {
    const uint16_t helloPort = FreeLoopbackPort();
    DevsimProcess sim(
        RebootingCamera("GONE-CAM", "127.66.3.30", 600000),
        {"--onvif-discovery-port", "0", "--hello-to", "127.0.0.1:" + std::to_string(helloPort)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const OnvifEnvironment environment(sim, helloPort);

    // A non-numeric --wait is refused as bad input before anything is sent. The single reboot
    // counted at the end therefore belongs to the later run.
    ExpectOneLine(Scan({"set", "GONE-CAM", "127.66.3.40", "255.0.0.0", "127.0.0.1", "--wait", "x"}),
                  "--wait takes whole seconds from 0 to 3600");
    const auto set =
        Scan({"set", "GONE-CAM", "127.66.3.40", "255.0.0.0", "127.0.0.1", "--wait", "1"});
    EXPECT_EQ(set.exitCode, 1) << set.output;
    // Whether a pass caught it at its old address before it went down is a matter of timing;
    // either way the one line says the move was not confirmed, and why.
    const std::string prefix = "quorlin-scan: GONE-CAM: accepted, but it ";
    // The middle of the line depends on timing, so only its start, its end and its being a single
    // line are fixed.
    const std::string suffix = " within 1 s (--wait)\n";
    EXPECT_EQ(set.output.rfind(prefix, 0), 0u) << set.output;
    EXPECT_TRUE(set.output.ends_with(suffix)) << set.output;
    EXPECT_EQ(std::count(set.output.begin(), set.output.end(), '\n'), 1) << set.output;
    EXPECT_TRUE(set.output.find("did not answer at 127.66.3.40 255.0.0.0 127.0.0.1") !=
                    std::string::npos ||
                set.output.find("still answered at 127.66.3.30 255.0.0.0 127.0.0.1, not at its "
                                "new address") != std::string::npos)
        << set.output;
    EXPECT_EQ(sim.Events("onvif-reboot").size(), 1u);
}
