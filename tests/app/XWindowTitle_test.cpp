// Captions under a real X server, an Xvfb of the test's own: Qt puts the program's name in
// place of an empty window title, so the window and its message box would show a caption the
// program never set. What reaches the X server must be blank, and the program still reads the
// empty text it set.
#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

#include <csignal>

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "QuorlinApp.h"
#include "QuorlinDlg.h"
#include "Resource.h"
#include "TestFolder.h"
#include "Testing.h"
#include "Threads.h"

namespace {

namespace fs = std::filesystem;

// An Xvfb of this program's own, on a display number it picks itself and with no TCP socket,
// started before any test creates the QApplication.
class XServer : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const std::string displayFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",    "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
                              "-screen", "0",          "1280x800x24",     nullptr};
        const int spawned = ::posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr,
                                           const_cast<char* const*>(argv), environ);
        ::close(fds[1]);
        ASSERT_EQ(spawned, 0) << "Xvfb could not be started";
        std::string display;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        ::close(fds[0]);
        ASSERT_FALSE(display.empty()) << "Xvfb gave no display";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }

    void TearDown() override {
        if (m_pid > 0)
            quorlin::test::EndChild(m_pid, SIGTERM, std::chrono::seconds(5));
    }

private:
    pid_t m_pid = -1;
};

[[maybe_unused]] ::testing::Environment* const kXServer =
    ::testing::AddGlobalTestEnvironment(new XServer);

// The window's _NET_WM_NAME as the X server holds it, in xprop's quoting.
std::string XWindowName(const QWidget& window) {
    const std::string command =
        "xprop -notype -id " + std::to_string(window.winId()) + " _NET_WM_NAME 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    return output;
}

// xprop prints the zero-width space as its three UTF-8 bytes, escaped where the locale is not
// UTF-8.
bool IsBlankName(const std::string& xprop) {
    return xprop == "_NET_WM_NAME = \"\xe2\x80\x8b\"\n" ||
           xprop == "_NET_WM_NAME = \"\\342\\200\\213\"\n";
}

class XWindowTitle : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        m_folder = quorlin::test::EnterFreshTestFolder("quorlin-x-");
    }

    void TearDown() override {
        if (m_dialog && platform::testing::IsWindow(*m_dialog))
            m_dialog->SendMessage(WM_CLOSE);
        m_dialog.reset();
        EXPECT_TRUE(StopAndWaitForAllThreads(30000));
        fs::current_path(m_previous);
        fs::remove_all(m_folder);
    }

    CQuorlinDlg& Open() {
        m_dialog = std::make_unique<CQuorlinDlg>();
        EXPECT_TRUE(platform::testing::Create(*m_dialog, IDD_QUORLIN_DIALOG));
        platform::testing::ProcessEvents(50);
        return *m_dialog;
    }

    platform::testing::GuiSession m_session;
    CQuorlinApp m_app;
    std::unique_ptr<CQuorlinDlg> m_dialog;
    fs::path m_previous;
    fs::path m_folder;
};

TEST_F(XWindowTitle, AWindowWithoutATitleShowsABlankCaptionNotTheProgramsName) {
    const char* data = std::getenv("QUORLIN_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // A language file without a title.
    fs::copy_file(fs::path(data) / "app" / "language-three-columns.xml", m_folder / "language.xml");
    CQuorlinDlg& dlg = Open();
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title.str(), "");
    const std::string name = XWindowName(*platform::testing::WidgetOf(&dlg));
    EXPECT_TRUE(IsBlankName(name)) << name;

    // A title set afterwards reaches the X server as it is.
    dlg.SetWindowText("Quorlin");
    platform::testing::ProcessEvents(50);
    EXPECT_EQ(XWindowName(*platform::testing::WidgetOf(&dlg)), "_NET_WM_NAME = \"Quorlin\"\n");
}

TEST_F(XWindowTitle, AMessageBoxWithoutACaptionShowsABlankOne) {
    CQuorlinDlg& dlg = Open();
    std::string name;
    platform::testing::PostToGuiThread([&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        name = XWindowName(*box);
        box->close();
    });
    EXPECT_EQ(dlg.MessageBox("", "", MB_OK), IDOK);
    EXPECT_TRUE(IsBlankName(name)) << name;
}

}  // namespace
