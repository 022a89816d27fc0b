// The window on a real network, as an installer uses it on a site: the namespace lab's "tool"
// host runs the window (offscreen) with the SDK aimed at every card, and a camera someone left
// on a subnet no card is on is found, picked, given a new address and found there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "InstallerWindow.h"
#include "SiteLab.h"

namespace {

using namespace quorlin::test;

// A site of two hosts on one segment: "tool", where the window runs, its card on 192.0.2.0/24,
// and a host of devices whose card sits on another subnet.
class LabSiteWindow : public InstallerWindow {
protected:
    void MakeSite(const std::string& deviceHost, const std::string& deviceCard, bool linkLocal) {
        m_lab = std::make_unique<Lab>();
        m_lab->AddSegment("site");
        m_lab->AddHost("tool");
        m_lab->AddHost(deviceHost);
        if (linkLocal) {
            m_lab->EnableLinkLocalIpv6("tool");
            m_lab->EnableLinkLocalIpv6(deviceHost);
        }
        m_lab->Connect("tool", "site", "eth0", {"192.0.2.1/24"});
        m_lab->Connect(deviceHost, "site", "eth0", {deviceCard});
    }

    // The window and every thread it starts, the SDK's among them, live in the tool host, with
    // the SDK's settings given here.
    void EnterTool(std::vector<std::pair<std::string, std::string>> settings) {
        m_inside = std::make_unique<NamespaceScope>(m_lab->NamespacePath("tool"));
        for (const auto& [name, value] : settings) {
            ::setenv(name.c_str(), value.c_str(), 1);
            m_settings.push_back(name);
        }
    }

    void TearDown() override {
        CloseWindow();  // the close sequence joins the SDK's threads inside the tool host
        for (const std::string& name : m_settings)
            ::unsetenv(name.c_str());
        m_inside.reset();
        InstallerWindow::TearDown();
        m_lab.reset();
    }

    // A site whose host "cams" (its card `card`) plays one ONVIF camera at `ip`, with the
    // gateway `gw`, the serial `sn` and the user admin with `password`.
    void MakeCameraSite(const std::string& card, bool linkLocal, const std::string& ip,
                        const std::string& gw, const std::string& sn, const std::string& password) {
        MakeSite("cams", card, linkLocal);
        PlayDevices(*m_lab, m_files, "cams", "eth0",
                    "<Fleet><Device Protocol=\"onvif\"><Eth0 IP=\"" + ip +
                        "\" Mask=\"255.255.255.0\" GW=\"" + gw +
                        "\" /><Port Private=\"8080\" /><SN A=\"" + sn +
                        "\" /><User U=\"admin\" P=\"" + password + "\" /></Device></Fleet>");
    }

    void TickCameras() {
        QWidget* cameras = Control(IDC_CHECK_IPC);
        if (!cameras->property("checked").toBool())
            QTest::mouseClick(cameras, Qt::LeftButton);
    }

    // Runs passes until `sn` is listed at `ip` with its gateway: a moved camera restarts before it
    // answers at its new address, as a real one does, and a pass on a busy machine may keep only
    // part of a read. Its row, or -1 after ten passes.
    int PassUntilListedAt(const std::string& sn, const std::string& ip) {
        for (int pass = 0; pass < 10; ++pass) {
            if (!RunPass())
                return -1;
            const int found = RowOf(sn);
            if (found >= 0 && Cell(found, 3) == ip && !Cell(found, 5).empty())
                return found;
        }
        return -1;
    }

    // The one result box the last "Modify" showed.
    void ExpectTaken() {
        const auto boxes = TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The device took the new settings.");
    }

    TempDir m_files;
    std::unique_ptr<Lab> m_lab;
    std::unique_ptr<NamespaceScope> m_inside;
    std::vector<std::string> m_settings;
};

class LabWindow : public LabSiteWindow {
protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        QUORLIN_REQUIRE_LAB();
        MakeSite("dev", "203.0.113.254/24", false);
        LabDevice lost = OnSubnet("LOST-NVR", "203.0.113.50", "203.0.113.1");
        lost.model = "NVR-LAB";
        lost.dns = "203.0.113.53";
        PlayDevices(*m_lab, m_files, "dev", "eth0", LabFleet({lost}));
        EnterTool({{"ZQ_NETSDK_TARGETS", "all"}});
    }
};

TEST_F(LabWindow, AMisaddressedDeviceIsFoundPickedAndMovedIntoTheCardsSubnet) {
    ASSERT_TRUE(InLabNamespace());
    Install("language-en.xml", "language.xml");
    Open();
    ASSERT_TRUE(RunPass());
    const int row = RowOf("LOST-NVR");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, 3), "203.0.113.50");

    Select(row);
    EXPECT_EQ(ControlText(IDC_LOCAL_IP), "203.0.113.50");
    Modify("192.0.2.50", "255.255.255.0", "192.0.2.1");
    const auto boxes = TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The device took the new settings.");

    ASSERT_TRUE(RunPass());
    const int moved = RowOf("LOST-NVR");
    ASSERT_GE(moved, 0);
    EXPECT_EQ(Cell(moved, 3), "192.0.2.50");
    EXPECT_EQ(Cell(moved, 5), "192.0.2.1");
}

// An ONVIF camera left on 203.0.113.0/24, with IPv6 link-local as the only way between it and
// the tool's card on 192.0.2.0/24: the window lists it with the IPv4 settings it reports, and
// "Modify" moves it home through its link-local address.
class LabOnvifWindow : public LabSiteWindow {
protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        QUORLIN_REQUIRE_LAB();
        MakeCameraSite("203.0.113.20/24", true, "203.0.113.21", "203.0.113.1", "LL-CAM-1", "admin");
        EnterTool({{"ZQ_NETSDK_TARGETS", "all"}, {"ZQ_NETSDK_ONVIF_USERS", "admin:admin"}});
    }
};

TEST_F(LabOnvifWindow, ACameraReachedOnlyOverLinkLocalIsListedAndMovedHome) {
    ASSERT_TRUE(InLabNamespace());
    Install("language-en.xml", "language.xml");
    Open();
    TickCameras();
    ASSERT_TRUE(RunPass());
    const int row = RowOf("LL-CAM-1");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, 3), "203.0.113.21");
    EXPECT_EQ(Cell(row, 4), "255.255.255.0");
    EXPECT_EQ(Cell(row, 5), "203.0.113.1");

    Select(row);
    Modify("192.0.2.21", "255.255.255.0", "192.0.2.1");
    ExpectTaken();

    const int moved = PassUntilListedAt("LL-CAM-1", "192.0.2.21");
    ASSERT_GE(moved, 0);
    EXPECT_EQ(Cell(moved, 5), "192.0.2.1");

    // Without link-local on the tool's card, the next pass reads it over IPv4.
    m_lab->MustRun("tool", {"ip", "-6", "addr", "flush", "dev", "eth0", "scope", "link"});
    ASSERT_TRUE(RunPass());
    const int overIpv4 = RowOf("LL-CAM-1");
    ASSERT_GE(overIpv4, 0);
    EXPECT_EQ(Cell(overIpv4, 3), "192.0.2.21");
    EXPECT_EQ(Cell(overIpv4, 5), "192.0.2.1");
    EXPECT_EQ(Cell(overIpv4, 1).rfind("IPC", 0), 0u) << Cell(overIpv4, 1);
}

// An ONVIF camera on the tool's own subnet whose password the site does not know yet: it is
// listed as locked, "Modify" asks for its password and moves it with it, and the pair is kept
// for the run (no Secret Service runs here), so the passes after read it whole at its new
// address.
class LabLockedCameraWindow : public LabSiteWindow {
protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        QUORLIN_REQUIRE_LAB();
        MakeCameraSite("192.0.2.20/24", false, "192.0.2.21", "192.0.2.1", "LOCKED-CAM-1",
                       "cam-pass");
        EnterTool({{"ZQ_NETSDK_TARGETS", "all"}});
    }
};

TEST_F(LabLockedCameraWindow, ALockedCameraIsMovedWithThePasswordTypedIntoItsPrompt) {
    ASSERT_TRUE(InLabNamespace());
    Install("language-en.xml", "language.xml");
    Open();
    TickCameras();
    ASSERT_TRUE(RunPass());
    ASSERT_EQ(m_dialog->m_deviceList.GetItemCount(), 1);
    EXPECT_TRUE(Cell(0, 1).ends_with(" (password?)")) << Cell(0, 1);
    EXPECT_EQ(Cell(0, 3), "192.0.2.21");

    Select(0);
    int prompts = 0;
    platform::testing::SetDialogShownHook([&](CDialog& prompt) {
        ++prompts;
        QTest::keyClicks(EditOf(prompt, IDC_DEVICE_PASSWORD), "cam-pass");
        Press(prompt, IDOK);
    });
    Modify("192.0.2.31", "255.255.255.0", "192.0.2.1");
    platform::testing::SetDialogShownHook({});
    EXPECT_EQ(prompts, 1);
    ExpectTaken();

    // The kept pair reads it whole at its new address: its own serial, not its endpoint.
    const int moved = PassUntilListedAt("LOCKED-CAM-1", "192.0.2.31");
    ASSERT_GE(moved, 0);
    EXPECT_EQ(Cell(moved, 5), "192.0.2.1");
}

}  // namespace
