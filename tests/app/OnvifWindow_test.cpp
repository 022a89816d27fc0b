// ONVIF devices in the window, with the real SDK against the real simulator on loopback: a fleet
// of both protocols listed in one pass, each device with the same row texts whichever protocol
// it speaks, and an ONVIF camera moved with "Modify" and found at its new address by the next
// pass. The devices play in the block 127.52.x.x.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DevsimProcess.h"
#include "InstallerWindow.h"

namespace {

using quorlin::test::DevsimProcess;
using quorlin::test::JsonField;

// One device of each type, with every field a row shows; `protocol` picks who plays it.
std::string Camera(const char* protocol, const char* ip, const char* sn) {
    return std::string(R"(<Device Protocol=")") + protocol + R"(">)" + R"(<Eth0 IP=")" + ip +
           R"(" Mask="255.255.0.0" GW="127.52.0.254" DNS1="127.0.0.53" DNS2="127.0.0.54" />)"
           R"(<Port Private="8080" Http="8080" Rtsp="554" /><SN A=")" +
           sn +
           R"(" /><User U="admin" P="s3cret" /><Model A="IPC-QC200" />)"
           R"(<Version Major="2" Minor="10" /><BuildDate Year="2014" Month="7" Day="5" /></Device>)";
}

std::string Recorder(const char* protocol, const char* ip, const char* sn) {
    return std::string(R"(<Device Protocol=")") + protocol + R"(">)" + R"(<Eth0 IP=")" + ip +
           R"(" Mask="255.255.0.0" GW="127.52.0.254" DNS1="127.0.0.53" DNS2="127.0.0.54" />)"
           R"(<Port Private="8081" Http="8081" Rtsp="554" /><SN A=")" +
           sn +
           R"(" /><User U="admin" P="s3cret" /><Model A="NVR-7208" />)"
           R"(<Version Major="3" Minor="2" /><BuildDate Year="2015" Month="1" Day="20" /></Device>)";
}

class OnvifWindow : public quorlin::test::InstallerWindow {
protected:
    // Plays `devices`, points the SDK's ONVIF probes at the simulator's WS-Discovery port with
    // `users` to try, and opens the window with every type ticked.
    void OpenWith(const std::string& devices, const char* users = "admin:s3cret") {
        m_sim = std::make_unique<DevsimProcess>(
            "<Fleet>" + devices + "</Fleet>",
            std::vector<std::string>{"--onvif-discovery-port", "0"});
        ASSERT_TRUE(m_sim->Ready()) << m_sim->Error();
        ASSERT_NE(m_sim->OnvifPort(), 0);
        ::setenv("ZQ_NETSDK_ONVIF_PORT", std::to_string(m_sim->OnvifPort()).c_str(), 1);
        ::setenv("ZQ_NETSDK_ONVIF_USERS", users, 1);
        Open();
        for (int id : {IDC_CHECK_DVR, IDC_CHECK_IPC, IDC_CHECK_DEC, IDC_CHECK_NVR}) {
            if (!IsTicked(id))
                QTest::mouseClick(Control(id), Qt::LeftButton);
            ASSERT_TRUE(IsTicked(id)) << id;
        }
    }

    void TearDown() override {
        InstallerWindow::TearDown();
        m_sim.reset();
        for (const char* name :
             {"ZQ_NETSDK_ONVIF_PORT", "ZQ_NETSDK_ONVIF_USERS", "ZQ_NETSDK_TARGETS"})
            ::unsetenv(name);
    }

    bool IsTicked(int id) const { return Control(id)->property("checked").toBool(); }

    std::array<std::string, 10> Row(int row) const {
        std::array<std::string, 10> texts;
        for (int column = 0; column < 10; ++column)
            texts[column] = Cell(row, column);
        return texts;
    }

    // The device-service operations that reached the ONVIF devices, in order.
    std::vector<std::string> OnvifOperations() const {
        std::vector<std::string> operations;
        for (const std::string& line : m_sim->Events("onvif"))
            operations.push_back(JsonField(line, "operation").value_or("") + ":" +
                                 JsonField(line, "outcome").value_or(""));
        return operations;
    }

    // True when a change of address reached an ONVIF device.
    bool SetOperationsReached() const {
        for (const std::string& operation : OnvifOperations())
            if (operation.rfind("Set", 0) == 0)
                return true;
        return false;
    }

    std::unique_ptr<DevsimProcess> m_sim;
};

TEST_F(OnvifWindow, AMixedFleetIsListedInOnePassWithTheSameRowsWhicheverProtocolEachSpeaks) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(Camera("quorlin", "127.52.0.2", "CAMQ0001") +
                                     Camera("onvif", "127.52.0.3", "CAMO0001") +
                                     Recorder("quorlin", "127.52.0.4", "NVRQ0001") +
                                     Recorder("onvif", "127.52.0.5", "NVRO0001")));
    ASSERT_TRUE(RunPass());
    ASSERT_EQ(m_dialog->m_deviceList.GetItemCount(), 4);

    // The same record played by either protocol shows the same ten texts: the type in column 1
    // (no name table here), the addresses, the ports and the firmware version.
    const struct {
        const char* ours;
        const char* onvif;
        const char* ip;
    } pairs[] = {{"CAMQ0001", "CAMO0001", "127.52.0.3"}, {"NVRQ0001", "NVRO0001", "127.52.0.5"}};
    for (const auto& pair : pairs) {
        const int ours = RowOf(pair.ours);
        const int onvif = RowOf(pair.onvif);
        ASSERT_GE(ours, 0) << pair.ours;
        ASSERT_GE(onvif, 0) << pair.onvif;
        auto expected = Row(ours);
        expected[0] = pair.onvif;
        expected[2] = Cell(onvif, 2);  // each its own MAC
        expected[3] = pair.ip;
        EXPECT_EQ(Row(onvif), expected) << pair.onvif;
        EXPECT_FALSE(Cell(onvif, 2).empty());
    }
    EXPECT_EQ(Cell(RowOf("CAMO0001"), 1), "IPC-QC200");
    EXPECT_EQ(Cell(RowOf("NVRO0001"), 1), "NVR-7208");
    EXPECT_EQ(Cell(RowOf("CAMO0001"), 9), Cell(RowOf("CAMQ0001"), 9));
}

TEST_F(OnvifWindow, AnOnvifCameraMovedWithModifyIsFoundAtItsNewAddressByTheNextPass) {
    Install("language-en.xml", "language.xml");
    ASSERT_NO_FATAL_FAILURE(OpenWith(Camera("onvif", "127.52.1.2", "CAMO0002") +
                                     Recorder("quorlin", "127.52.1.3", "NVRQ0002")));
    ASSERT_TRUE(RunPass());
    const int row = RowOf("CAMO0002");
    ASSERT_GE(row, 0);
    Select(row);
    EXPECT_EQ(ControlText(IDC_LOCAL_IP), "127.52.1.2");

    Modify("127.52.1.60", "255.255.255.0", "127.52.1.1");
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The device took the new settings.");
    // Nothing of our own protocol went to the camera, and the recorder got no request.
    EXPECT_TRUE(m_sim->Events("modify").empty());
    const auto operations = OnvifOperations();
    const std::vector<std::string> tail(operations.end() - 3, operations.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetNetworkInterfaces:ok",
                                              "SetNetworkDefaultGateway:ok", "SystemReboot:ok"}));

    // The camera comes back at its new address once it has restarted, as a real one does.
    ASSERT_TRUE(m_sim->WaitForLog([](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            if (JsonField(line, "event") == "onvif-restart" && JsonField(line, "moved") == "true")
                return true;
        return false;
    }));
    ASSERT_TRUE(RunPass());
    const int moved = RowOf("CAMO0002");
    ASSERT_GE(moved, 0);
    EXPECT_EQ(Cell(moved, 3), "127.52.1.60");
    EXPECT_EQ(Cell(moved, 4), "255.255.255.0");
    EXPECT_EQ(Cell(moved, 5), "127.52.1.1");
    EXPECT_EQ(Cell(RowOf("NVRQ0002"), 3), "127.52.1.3");
}

TEST_F(OnvifWindow, ACameraThatRefusesEveryPasswordIsStillListedFromItsProbe) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(
        Camera("onvif", "127.52.2.2", "CAMO0003") + Recorder("quorlin", "127.52.2.3", "NVRQ0003"),
        "admin:wrong"));
    ASSERT_TRUE(RunPass());
    ASSERT_EQ(m_dialog->m_deviceList.GetItemCount(), 2);
    const int recorder = RowOf("NVRQ0003");
    ASSERT_GE(recorder, 0);
    const int camera = 1 - recorder;
    EXPECT_EQ(Cell(camera, 3), "127.52.2.2");
    EXPECT_EQ(Cell(camera, 6), "8080");
    EXPECT_NE(Cell(camera, 0), "CAMO0003");  // its serial is not known without a login
    EXPECT_FALSE(Cell(camera, 0).empty());
    EXPECT_EQ(m_sim->Events("onvif").size(), OnvifOperations().size());
    for (const std::string& operation : OnvifOperations())
        EXPECT_EQ(operation.substr(operation.find(':')), ":refused") << operation;
}

// "Modify" on a camera that refused every password of the site asks for its own. Without one
// nothing reaches the camera and the result box says why; with it the camera is moved, and the
// pair is kept for the site, here for the run, since no Secret Service answers.
TEST_F(OnvifWindow, ModifyOnALockedCameraAsksForItsPasswordAndKeepsItWhenItWorks) {
    // The English texts a site folder gets from the package.
    std::filesystem::copy_file(QUORLIN_SOURCE_DIR "/packaging/language/en/language.xml",
                               m_folder / "language.xml");
    ASSERT_NO_FATAL_FAILURE(OpenWith(Camera("onvif", "127.52.3.2", "CAMO0004"), "admin:wrong"));
    ASSERT_TRUE(RunPass());
    ASSERT_EQ(m_dialog->m_deviceList.GetItemCount(), 1);
    EXPECT_TRUE(Cell(0, 1).ends_with(" (password?)")) << Cell(0, 1);
    Select(0);

    const struct {
        const char* what;
        const char* password;  // null: Cancel
        bool sent;
    } tries[] = {
        {"cancelled", nullptr, false},
        {"no password given", "", false},
        {"its own password", "s3cret", true},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.what);
        int prompts = 0;
        std::string user;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        platform::testing::SetDialogShownHook([&](CDialog& prompt) {
            ++prompts;
            QLineEdit* password = EditOf(prompt, IDC_DEVICE_PASSWORD);
            ASSERT_NE(password, nullptr);
            user = EditOf(prompt, IDC_DEVICE_USER)->text().toStdString();
            echo = password->echoMode();
            if (t.password == nullptr) {
                Press(prompt, IDCANCEL);
                return;
            }
            QTest::keyClicks(password, t.password);
            // For the documentation: QUORLIN_SCREENSHOT names a PNG of the screen (an Xvfb,
            // with QT_QPA_PLATFORM=xcb) with the prompt up over the locked camera's row.
            const char* png = std::getenv("QUORLIN_SCREENSHOT");
            if (t.sent && png != nullptr) {
                QTimer::singleShot(
                    500, ControlOf(prompt, IDOK), [&prompt, shot = std::string(png)] {
                        EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
                        Press(prompt, IDOK);
                    });
                return;
            }
            Press(prompt, IDOK);
        });
        Modify("127.52.3.60", "255.255.255.0", "127.52.3.1");
        platform::testing::SetDialogShownHook({});
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(user, "admin");
        EXPECT_EQ(echo, QLineEdit::Password);
        const auto boxes = TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        if (t.sent)
            EXPECT_EQ(boxes[0].text, "The device accepted the new settings.");
        else
            EXPECT_EQ(boxes[0].text.rfind("Nothing was sent: ", 0), 0u) << boxes[0].text;
        EXPECT_EQ(SetOperationsReached(), t.sent);
    }

    std::vector<std::vector<std::string>> listed;
    std::string keeping;
    EditPasswords([&](CDialog& passwords) {
        listed = ListedRows(passwords, IDC_PASSWORD_LIST);
        keeping = qobject_cast<QLabel*>(ControlOf(passwords, IDC_PASSWORDS_KEEPING))
                      ->text()
                      .toStdString();
    });
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{{"admin", "********"}}));
    EXPECT_NE(keeping.find("kept only until the window closes"), std::string::npos) << keeping;
}

// A pair added in "Passwords…" is tried on the next pass, which reads the camera whole; once it
// is removed, the pass after finds the camera locked again.
TEST_F(OnvifWindow, PairsOfThePasswordsDialogReachTheSdkAtOnce) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(Camera("onvif", "127.52.4.2", "CAMO0006"), "admin:wrong"));
    ASSERT_TRUE(RunPass());
    EXPECT_LT(RowOf("CAMO0006"), 0);

    std::vector<std::vector<std::string>> listed;
    std::string refusal;
    EditPasswords([&](CDialog& passwords) {
        Press(passwords, IDC_PASSWORDS_ADD);  // nothing typed
        refusal = qobject_cast<QLabel*>(ControlOf(passwords, IDC_PASSWORDS_KEEPING))
                      ->text()
                      .toStdString();
        QLineEdit* password = EditOf(passwords, IDC_PASSWORDS_PASSWORD);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        QTest::keyClicks(EditOf(passwords, IDC_PASSWORDS_USER), "admin");
        QTest::keyClicks(password, "s3cret");
        Press(passwords, IDC_PASSWORDS_ADD);
        listed = ListedRows(passwords, IDC_PASSWORD_LIST);
    });
    EXPECT_EQ(refusal.rfind("Not added: the user is empty.", 0), 0u) << refusal;
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{{"admin", "********"}}));
    ASSERT_TRUE(RunPass());
    const int read = RowOf("CAMO0006");
    ASSERT_GE(read, 0);
    EXPECT_EQ(Cell(read, 1), "IPC-QC200");

    EditPasswords([&](CDialog& passwords) {
        auto* view = qobject_cast<QAbstractItemView*>(ControlOf(passwords, IDC_PASSWORD_LIST));
        ASSERT_NE(view, nullptr);
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        Press(passwords, IDC_PASSWORDS_REMOVE);
        listed = ListedRows(passwords, IDC_PASSWORD_LIST);
    });
    EXPECT_TRUE(listed.empty());
    ASSERT_TRUE(RunPass());
    EXPECT_LT(RowOf("CAMO0006"), 0);
    ASSERT_EQ(m_dialog->m_deviceList.GetItemCount(), 1);
    EXPECT_TRUE(Cell(0, 1).ends_with(" (password?)")) << Cell(0, 1);
}

}  // namespace
