// The window on a real network, as an installer uses it on a site: the namespace lab's "tool"
// host runs the window (offscreen) with the SDK aimed at every card, and a camera someone left
// on a subnet no card is on is found, picked, given a new address and found there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "InstallerWindow.h"
#include "SiteLab.h"

namespace {

using namespace quorlin::test;

class LabWindow : public InstallerWindow {
protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        QUORLIN_REQUIRE_LAB();
        m_lab = std::make_unique<Lab>();
        m_lab->AddSegment("site");
        m_lab->AddHost("tool");
        m_lab->AddHost("dev");
        m_lab->Connect("tool", "site", "eth0", {"192.0.2.1/24"});
        m_lab->Connect("dev", "site", "eth0", {"203.0.113.254/24"});
        LabDevice lost = OnSubnet("LOST-NVR", "203.0.113.50", "203.0.113.1");
        lost.model = "NVR-LAB";
        lost.dns = "203.0.113.53";
        PlayDevices(*m_lab, m_files, "dev", "eth0", LabFleet({lost}));
        // The window and every thread it starts, the SDK's among them, live in the tool host.
        m_inside = std::make_unique<NamespaceScope>(m_lab->NamespacePath("tool"));
        ::setenv("ZQ_NETSDK_TARGETS", "all", 1);
    }

    void TearDown() override {
        CloseWindow();  // the close sequence joins the SDK's threads inside the tool host
        ::unsetenv("ZQ_NETSDK_TARGETS");
        m_inside.reset();
        InstallerWindow::TearDown();
        m_lab.reset();
    }

    TempDir m_files;
    std::unique_ptr<Lab> m_lab;
    std::unique_ptr<NamespaceScope> m_inside;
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

}  // namespace
