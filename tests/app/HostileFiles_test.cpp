// The window opens as usual with a "Config.xml" and a "language.xml" nested tens of thousands
// of levels deep or with tens of thousands of attributes on one element: both are broken files,
// so no names, no texts and no message.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "HostileXml.h"
#include "WindowFixture.h"

namespace {

using quorlin::test::Repeat;
using quorlin::test::WindowFixture;

const std::array<std::string, 10> kBuiltInColumns = {
    "SN",      "Model",       "MAC",      "LocalIP",  "NetMask",
    "Gateway", "ControlPort", "HttpPort", "RtspPort", "Version"};

std::string Deep(const std::string& inner) {
    return "<Quorlin>" + inner + Repeat("<a>", 40000) + Repeat("</a>", 40000) + "</Quorlin>";
}

std::string Wide(const std::string& inner) {
    return "<Quorlin>" + inner + "<e" + quorlin::test::Attributes(50000) + " /></Quorlin>";
}

TEST_F(WindowFixture, DeepAndWideFilesAreBrokenFiles) {
    const std::string names = "<DeviceName><E SerialNo=\"0262\" Name=\"Dome\" /></DeviceName>";
    const std::string title = "<TitleName>Hostile</TitleName>";
    const struct {
        const char* name;
        std::string config;
        std::string language;
    } cases[] = {
        {"deep", Deep(names), Deep(title)},
        {"wide", Wide(names), Wide(title)},
    };
    for (const auto& c : cases) {
        quorlin::test::WriteFileBytes(m_folder / "Config.xml", c.config);
        quorlin::test::WriteFileBytes(m_folder / "language.xml", c.language);
        CQuorlinDlg& dlg = Open();
        EXPECT_TRUE(dlg.m_nameTable.empty()) << c.name;
        CString caption;
        dlg.GetWindowText(caption);
        EXPECT_EQ(caption.str(), "Quorlin V3.0 Build 20150120") << c.name;
        ASSERT_EQ(platform::testing::GetColumnCount(dlg.m_deviceList), 10) << c.name;
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(platform::testing::GetColumnText(dlg.m_deviceList, column).str(),
                      kBuiltInColumns[column]);
        EXPECT_EQ(ControlText(IDC_DISCOVERY), "Discovery") << c.name;
        EXPECT_EQ(ControlText(IDC_MODIFY), "Modify") << c.name;
        EXPECT_TRUE(TakeMessageBoxes().empty()) << c.name;
        CloseWindow();
    }
}

}  // namespace
