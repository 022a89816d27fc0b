// What a screen reader is told about the window's controls, read through Qt's accessibility
// interface as AT-SPI reads it: each address box is named by the label beside it, the device
// list has a name, and so does every button and check box, with and without a language file.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <string>

#include "InstallerWindow.h"

namespace {

using quorlin::test::InstallerWindow;

struct LabelledBox {
    int box;
    int label;
    const char* templateText;
};

constexpr LabelledBox kAddressBoxes[] = {
    {IDC_LOCAL_IP, IDC_LABEL_LOCAL_IP, "Local IP Address"},
    {IDC_NETMASK, IDC_LABEL_NETMASK, "NetMask Address"},
    {IDC_GATEWAY, IDC_LABEL_GATEWAY, "Gateway Address"},
};

constexpr int kButtonsAndBoxes[] = {IDC_DISCOVERY, IDC_MODIFY,    IDC_CHECK_DVR,
                                    IDC_CHECK_IPC, IDC_CHECK_DEC, IDC_CHECK_NVR};

class Accessibility : public InstallerWindow {
protected:
    std::string AccessibleName(int id) const {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Control(id));
        return control != nullptr ? control->text(QAccessible::Name).toStdString() : "(none)";
    }

    std::string ShownText(int id) const {
        auto* label = qobject_cast<QLabel*>(Control(id));
        return label != nullptr ? label->text().toStdString() : "(no label)";
    }

    void ExpectEveryControlNamed() {
        for (const LabelledBox& address : kAddressBoxes) {
            EXPECT_FALSE(ShownText(address.label).empty()) << address.label;
            EXPECT_EQ(AccessibleName(address.box), ShownText(address.label)) << address.box;
        }
        EXPECT_EQ(AccessibleName(IDC_DEVICE_LIST), "Devices");
        for (const int id : kButtonsAndBoxes)
            EXPECT_FALSE(AccessibleName(id).empty()) << id;
    }
};

TEST_F(Accessibility, WithoutALanguageFileTheTemplatesLabelsNameTheBoxes) {
    Open();
    for (const LabelledBox& address : kAddressBoxes)
        EXPECT_EQ(AccessibleName(address.box), address.templateText) << address.box;
    ExpectEveryControlNamed();
}

TEST_F(Accessibility, WithALanguageFileTheTranslatedLabelsNameTheBoxes) {
    Install("language.xml", "language.xml");
    Open();
    EXPECT_EQ(ShownText(IDC_LABEL_LOCAL_IP), "Adresse IP locale");
    ExpectEveryControlNamed();
}

}  // namespace
