// InstallerWindow.h: the main window driven as an installer drives it: typing the three
// addresses, pressing "Discovery" and "Modify", picking a row, reading the list back, and working
// the dialogs it opens.
#pragma once

#include <QAbstractItemView>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WindowFixture.h"

namespace quorlin::test {

class InstallerWindow : public WindowFixture {
protected:
    // Types the three addresses into the edit boxes, as a user would.
    void Type(const std::string& ip, const std::string& mask, const std::string& gw) {
        const std::pair<int, const std::string*> boxes[] = {
            {IDC_LOCAL_IP, &ip}, {IDC_NETMASK, &mask}, {IDC_GATEWAY, &gw}};
        for (const auto& [id, text] : boxes) {
            auto* edit = qobject_cast<QLineEdit*>(Control(id));
            ASSERT_NE(edit, nullptr) << id;
            edit->clear();
            QTest::keyClicks(edit, QString::fromStdString(*text));
        }
    }

    void PressModify() { QTest::mouseClick(Control(IDC_MODIFY), Qt::LeftButton); }

    // Types the three addresses and presses "Modify".
    void Modify(const std::string& ip, const std::string& mask, const std::string& gw) {
        Type(ip, mask, gw);
        PressModify();
    }

    // Presses "Discovery" and waits until the pass has re-enabled the controls. False when the
    // press did not start a pass or the pass did not end in time.
    bool RunPass() {
        QWidget* discovery = Control(IDC_DISCOVERY);
        QTest::mouseClick(discovery, Qt::LeftButton);
        if (discovery->isEnabled())
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!discovery->isEnabled() && std::chrono::steady_clock::now() < deadline)
            platform::testing::ProcessEvents(20);
        return discovery->isEnabled();
    }

    // The list row showing serial number `sn`, or -1.
    int RowOf(const std::string& sn) const {
        for (int row = 0; row < m_dialog->m_deviceList.GetItemCount(); ++row)
            if (m_dialog->m_deviceList.GetItemText(row, 0).str() == sn)
                return row;
        return -1;
    }

    std::string Cell(int row, int column) const {
        return m_dialog->m_deviceList.GetItemText(row, column).str();
    }

    // Clicks the row, as a user picks a device.
    void Select(int row) {
        auto* view = qobject_cast<QAbstractItemView*>(Control(IDC_DEVICE_LIST));
        ASSERT_NE(view, nullptr);
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QWidget* Control(int id) const { return platform::testing::WidgetOf(m_dialog->GetDlgItem(id)); }

    // The dialogs the window opens over itself: "Passwords…" and a locked camera's prompt.
    static QWidget* ControlOf(CDialog& dialog, int id) {
        return platform::testing::WidgetOf(dialog.GetDlgItem(id));
    }

    static QLineEdit* EditOf(CDialog& dialog, int id) {
        return qobject_cast<QLineEdit*>(ControlOf(dialog, id));
    }

    static void Press(CDialog& dialog, int id) {
        QTest::mouseClick(ControlOf(dialog, id), Qt::LeftButton);
    }

    // The texts of a list's rows, as shown.
    static std::vector<std::vector<std::string>> ListedRows(CDialog& dialog, int id) {
        auto* view = qobject_cast<QAbstractItemView*>(ControlOf(dialog, id));
        std::vector<std::vector<std::string>> rows;
        if (view == nullptr)
            return rows;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.push_back(model->index(row, column).data().toString().toStdString());
            rows.push_back(cells);
        }
        return rows;
    }

    // Opens "Passwords…" from the system menu and lets `drive` work the dialog, then closes it.
    void EditPasswords(const std::function<void(CDialog&)>& drive) {
        int shown = 0;
        platform::testing::SetDialogShownHook([&](CDialog& passwords) {
            ++shown;
            drive(passwords);
            Press(passwords, IDOK);
        });
        m_dialog->SendMessage(WM_SYSCOMMAND, IDM_PASSWORDS, 0);
        platform::testing::SetDialogShownHook({});
        EXPECT_EQ(shown, 1);
    }
};

}  // namespace quorlin::test
