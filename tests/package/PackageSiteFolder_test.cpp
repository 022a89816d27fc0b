// The package's English texts at work: the packaged launcher makes a new site folder, and the
// window opened in it, on a site in the namespace lab, reports a modify that a device took and
// one that it refused in English. The window is the test build's, driven in this process; its
// texts are the package's, as the launcher put them in the site folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "InstallerWindow.h"
#include "SiteLab.h"

namespace {

using namespace quorlin::test;

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class PackagedSiteWindow : public InstallerWindow {
protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        QUORLIN_REQUIRE_LAB();
        if (!std::filesystem::exists(QUORLIN_PACKAGE_FILE))
            GTEST_SKIP() << "no package at " QUORLIN_PACKAGE_FILE " (scripts/package builds it)";
        const ProgramResult unpacked =
            RunProgram({"dpkg-deb", "-x", QUORLIN_PACKAGE_FILE, m_root.Path()});
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;

        m_lab = std::make_unique<Lab>();
        m_lab->AddSegment("site");
        m_lab->AddHost("tool");
        m_lab->AddHost("dev");
        m_lab->Connect("tool", "site", "eth0", {"192.0.2.1/24"});
        m_lab->Connect("dev", "site", "eth0", {"192.0.2.254/24"});
        LabDevice willing = OnSubnet("WILLING-NVR", "192.0.2.50", "192.0.2.1");
        LabDevice stubborn =
            OnSubnet("STUBBORN-NVR", "192.0.2.51", "192.0.2.1", 34567, "ModifyFails=\"1\"");
        for (LabDevice* device : {&willing, &stubborn}) {
            device->model = "NVR-LAB";
            device->dns = "192.0.2.53";
        }
        PlayDevices(*m_lab, m_files, "dev", "eth0", LabFleet({willing, stubborn}));
        m_inside = std::make_unique<NamespaceScope>(m_lab->NamespacePath("tool"));
        ::setenv("ZQ_NETSDK_TARGETS", "all", 1);
    }

    void TearDown() override {
        CloseWindow();
        ::unsetenv("ZQ_NETSDK_TARGETS");
        m_inside.reset();
        InstallerWindow::TearDown();
        m_lab.reset();
    }

    // Runs the packaged launcher from a folder that is no site, with HOME at `home`; the window
    // it would start is replaced by `true`. Returns the site folder it made.
    std::filesystem::path LaunchIntoNewSite(const std::filesystem::path& home) {
        const std::string installed = "/" QUORLIN_PACKAGE_PRIVATE_DIR "/quorlin";
        std::string launcher = ReadText(m_root.Path() + "/usr/bin/quorlin");
        launcher.replace(launcher.find(installed), installed.size(), "true");
        for (std::size_t at = launcher.find("/usr/share/quorlin"); at != std::string::npos;
             at = launcher.find("/usr/share/quorlin", at + m_root.Path().size() + 1))
            launcher.insert(at, m_root.Path());
        std::filesystem::create_directories(home);
        const ProgramResult launched = RunProgram(
            {"env", "-C", "/", "HOME=" + home.string(), "sh", "-c", launcher, "quorlin"});
        EXPECT_EQ(launched.exitCode, 0) << launched.output;
        return home / "Quorlin";
    }

    // Picks `serial`'s row and asks for an address on its own subnet.
    void ModifyDevice(const std::string& serial, const std::string& newIp) {
        const int row = RowOf(serial);
        ASSERT_GE(row, 0) << serial;
        Select(row);
        Modify(newIp, "255.255.255.0", "192.0.2.1");
    }

    // Shows the next box for real (under Xvfb, say), saves the screen to `png` with ImageMagick's
    // import once it is up, and presses its button.
    void ScreenshotNextBox(const std::string& png) {
        platform::testing::ShowMessageBoxesForReal();
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll, png] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            poll->stop();
            QTimer::singleShot(500, box, [box, png] {
                const std::string command = "import -window root '" + png + "'";
                EXPECT_EQ(std::system(command.c_str()), 0);
                box->close();
            });
        });
        poll->start(50);
    }

    TempDir m_root;
    TempDir m_files;
    std::unique_ptr<Lab> m_lab;
    std::unique_ptr<NamespaceScope> m_inside;
};

TEST_F(PackagedSiteWindow, ANewSiteFoldersResultBoxesSpeakEnglish) {
    ASSERT_TRUE(InLabNamespace());
    const std::filesystem::path site = LaunchIntoNewSite(m_folder / "home");
    ASSERT_TRUE(std::filesystem::is_regular_file(site / "language.xml"));
    std::filesystem::current_path(site);
    // Every image of the site's icon is one the window can read, so it picks the size it needs.
    QImageReader icon(QString::fromStdString((site / "res/Quorlin.ico").string()));
    ASSERT_EQ(icon.imageCount(), 5);
    for (int i = 0; i < icon.imageCount(); ++i) {
        ASSERT_TRUE(icon.jumpToImage(i));
        EXPECT_FALSE(icon.read().isNull()) << i;
    }
    Open();
    EXPECT_EQ(ControlText(IDC_LABEL_LOCAL_IP), "Local IP address");
    ASSERT_TRUE(RunPass());

    ModifyDevice("WILLING-NVR", "192.0.2.60");
    ModifyDevice("STUBBORN-NVR", "192.0.2.61");
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Network settings");
    EXPECT_EQ(boxes[0].text, "The device accepted the new settings.");
    EXPECT_EQ(boxes[1].caption, "Network settings");
    EXPECT_EQ(boxes[1].text, "The device did not accept the new settings.");

    // For the documentation: QUORLIN_SCREENSHOT names a PNG for the success box, shown for real.
    if (const char* png = std::getenv("QUORLIN_SCREENSHOT")) {
        ScreenshotNextBox(png);
        ModifyDevice("WILLING-NVR", "192.0.2.60");
    }
}

}  // namespace
