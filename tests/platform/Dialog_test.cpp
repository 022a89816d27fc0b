// The layer's windows under the offscreen platform: a dialog built from a template, its
// controls, the report-view list, the message map, keys, the system menu, message boxes, icons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include <clocale>
#include <cstring>
#include <string>

#include "App.h"
#include "TestDialog.h"
#include "Threads.h"

namespace {

using platform::testing::WidgetOf;

class LayerDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::Create(m_dialog, kTemplate));
        m_widget = WidgetOf(&m_dialog);
        ASSERT_NE(m_widget, nullptr);
        // The cast takes the list's widget to be a QTableView; the check below only catches a null
        // widget.
        m_table = static_cast<QTableView*>(WidgetOf(&m_dialog.m_list));
        ASSERT_NE(m_table, nullptr);
    }

    QWidget* Control(int id) { return WidgetOf(m_dialog.GetDlgItem(id)); }

    void FillList(int rows) {
        // Expects a list with no columns yet; rows are added in order as "row0", "row1" and so on.
        m_dialog.m_list.InsertColumn(0, "A", LVCFMT_LEFT, 50);
        m_dialog.m_list.InsertColumn(1, "B", LVCFMT_LEFT, 60);
        for (int r = 0; r < rows; ++r) {
            const std::string text = "row" + std::to_string(r);
            m_dialog.m_list.InsertItem(r, text.c_str());
        }
    }

    // Declared before m_dialog, so the session is created first and destroyed after the dialog.
    platform::testing::GuiSession m_session;
    TestDialog m_dialog;
    QWidget* m_widget = nullptr;
    QTableView* m_table = nullptr;
};

TEST_F(LayerDialog, ControlsArePlacedInDialogUnitsOfTheDialogFont) {
    // Base units the classic way, from the font the dialog actually uses.
    const QFontMetrics metrics(m_widget->font());
    // horizontalAdvance of the 52 letters divided by 26 is twice the average width, and +1 then /2
    // rounds it. E.g. an advance of 312 gives 12, then (12+1)/2 = 6.
    const int baseX =
        (metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 +
         1) /
        2;
    const int baseY = metrics.height();
    EXPECT_EQ(m_widget->font().pointSize(), 8);
    struct Case {
        int id;
        CRect units;  // left, top, right, bottom
    } cases[] = {{kListId, {7, 7, 293, 127}},
                 {kPressId, {7, 140, 57, 154}},
                 {kTickId, {70, 142, 110, 152}},
                 {kEditId, {170, 140, 230, 154}},
                 {IDOK, {243, 178, 293, 192}}};
    for (const Case& c : cases) {
        CRect pixels = c.units;
        ASSERT_TRUE(platform::testing::MapDialogRect(m_dialog, &pixels));
        // x units map to pixels as units*baseX/4, rounded half up. E.g. left 7 with baseX 6:
        // (42+2)/4 = 11.
        EXPECT_EQ(pixels.left, (c.units.left * baseX + 2) / 4) << c.id;
        EXPECT_EQ(pixels.bottom, (c.units.bottom * baseY + 4) / 8) << c.id;
        const QRect geometry = Control(c.id)->geometry();
        EXPECT_EQ(geometry.x(), pixels.left) << c.id;
        EXPECT_EQ(geometry.y(), pixels.top) << c.id;
        // The width is converted from the unit span on its own, rounding half up, rather than as
        // pixels.right - pixels.left. E.g. a span of 50 with baseX 6 gives 300/4 = 75, remainder
        // 0, so 75.
        EXPECT_EQ(geometry.width(), (c.units.right - c.units.left) * baseX / 4 +
                                        ((c.units.right - c.units.left) * baseX % 4 >= 2))
            << c.id;
    }
    CRect size{0, 0, 300, 200};
    platform::testing::MapDialogRect(m_dialog, &size);
    // The template's 300 by 200 dialog units, mapped the same way, must be the dialog's client
    // size.
    EXPECT_EQ(m_widget->size(), QSize(size.right, size.bottom));
    // No minimise or maximise box.
    EXPECT_FALSE(m_widget->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(m_widget->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(LayerDialog, TheTabOrderIsTheTemplateOrder) {
    std::vector<QWidget*> expected = {Control(kListId), Control(kPressId), Control(kTickId),
                                      Control(kEditId), Control(IDOK)};
    QWidget* w = expected.front();
    for (std::size_t i = 1; i < expected.size(); ++i) {
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(w, expected[i]) << i;
    }
}

TEST_F(LayerDialog, WindowTextsAreAnsiBytesOfTheLocale) {
    // The previous name is copied into a string because the next setlocale call may overwrite the
    // buffer it points to.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "en_US.ISO-8859-1"), nullptr)
        << "the en_US.ISO-8859-1 locale is missing";
    CWnd* edit = m_dialog.GetDlgItem(kEditId);
    edit->SetWindowText("Caf\xE9");
    // The single byte given in the locale's code page reaches the widget as its UTF-8 pair.
    EXPECT_EQ(static_cast<QLineEdit*>(Control(kEditId))->text(), QString::fromUtf8("Caf\xC3\xA9"));
    char buffer[16];
    // The count excludes the terminator: 4 bytes copied into a 16-byte buffer.
    EXPECT_EQ(platform::testing::GetWindowText(*edit, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "Caf\xE9");
    // Bounded: at most size - 1 bytes and a terminator.
    EXPECT_EQ(platform::testing::GetWindowText(*edit, buffer, 3), 2);
    EXPECT_STREQ(buffer, "Ca");
    // What the code page lacks becomes its default character.
    static_cast<QLineEdit*>(Control(kEditId))->setText(QString::fromUtf8("1\xE2\x82\xAC"));
    CString text;
    edit->GetWindowText(text);
    EXPECT_EQ(text.str(), "1?");
    // Restores LC_CTYPE so later tests see the locale they started with.
    std::setlocale(LC_CTYPE, previous.c_str());

    m_dialog.SetWindowText("Title");
    // On the dialog itself, the window text becomes the Qt window title.
    EXPECT_EQ(m_widget->windowTitle(), "Title");
}

TEST_F(LayerDialog, APasswordBoxMasksWhatIsTypedAndTheProgramReadsItWhole) {
    auto* password = static_cast<QLineEdit*>(Control(kPasswordId));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(static_cast<QLineEdit*>(Control(kEditId))->echoMode(), QLineEdit::Normal);
    QTest::keyClicks(password, "s3cret");
    CString typed;
    // The widget masks the echo, but GetWindowText returns the typed text itself.
    m_dialog.GetDlgItem(kPasswordId)->GetWindowText(typed);
    EXPECT_EQ(typed.str(), "s3cret");
}

TEST_F(LayerDialog, EnablingAndCheckingWorkFromAnyThread) {
    struct Job {
        CButton* tick;
        CWnd* press;
        // Starts at -1 so an unrun worker cannot pass as BST_UNCHECKED (0) or BST_CHECKED.
        int checkSeen = -1;
    } job{&m_dialog.m_tick, m_dialog.GetDlgItem(kPressId)};
    m_dialog.m_tick.SetCheck(BST_CHECKED);
    // The worker reads, disables and unchecks off the GUI thread; the results are only checked
    // after it is joined.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->checkSeen = j->tick->GetCheck();
            j->press->EnableWindow(FALSE);
            j->tick->SetCheck(BST_UNCHECKED);
            return 0;
        },
        &job, 0, nullptr);
    // Up to 60 s for the worker to finish; WAIT_OBJECT_0 means it ended.
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(job.checkSeen, BST_CHECKED);
    EXPECT_FALSE(Control(kPressId)->isEnabled());
    EXPECT_FALSE(platform::testing::IsWindowEnabled(*job.press));
    EXPECT_EQ(m_dialog.m_tick.GetCheck(), BST_UNCHECKED);
    // Setting a check does not notify; a click does, and toggles the auto check box.
    EXPECT_EQ(m_dialog.m_ticks, 0);
    QTest::mouseClick(Control(kTickId), Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_ticks, 1);
    EXPECT_EQ(m_dialog.m_tick.GetCheck(), BST_CHECKED);
    // Re-enabled first, since a click on the disabled button would not reach m_presses.
    job.press->EnableWindow(TRUE);
    QTest::mouseClick(Control(kPressId), Qt::LeftButton);
    EXPECT_EQ(m_dialog.m_presses, 1);
}

TEST_F(LayerDialog, TheListKeepsColumnsItemsColoursAndStyle) {
    CListCtrl& list = m_dialog.m_list;
    // Mask 0: the value becomes the whole extended style.
    list.SetExtendedStyle(0x4);
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(platform::testing::GetExtendedStyle(list), 0x21u);
    EXPECT_TRUE(m_table->showGrid());
    list.SetBkColor(RGB(247, 247, 255));
    list.SetTextColor(RGB(0, 0, 255));
    list.SetTextBkColor(RGB(1, 2, 3));
    // Colours read back as COLORREF, 0x00BBGGRR: RGB(247, 247, 255) is 0xFFF7F7 and RGB(1, 2, 3)
    // is 0x030201.
    EXPECT_EQ(platform::testing::GetBkColor(list), 0xFFF7F7u);
    EXPECT_EQ(platform::testing::GetTextColor(list), 0xFF0000u);
    EXPECT_EQ(platform::testing::GetTextBkColor(list), 0x030201u);
    EXPECT_EQ(m_table->palette().color(QPalette::Base), QColor(247, 247, 255));
    EXPECT_EQ(m_table->palette().color(QPalette::Text), QColor(0, 0, 255));
    // The selection is not drawn while the list lacks the focus.
    EXPECT_EQ(m_table->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(1, 2, 3));

    EXPECT_EQ(list.InsertColumn(0, "First", LVCFMT_LEFT, 140), 0);
    EXPECT_EQ(list.InsertColumn(5, "Last", LVCFMT_LEFT, 80), 1);  // past the end: appended
    EXPECT_EQ(platform::testing::GetColumnCount(list), 2);
    EXPECT_EQ(platform::testing::GetColumnText(list, 0).str(), "First");
    EXPECT_EQ(platform::testing::GetColumnText(list, 1).str(), "Last");
    EXPECT_EQ(platform::testing::GetColumnWidth(list, 0), 140);
    EXPECT_EQ(platform::testing::GetColumnWidth(list, 1), 80);

    EXPECT_EQ(list.InsertItem(0, "0"), 0);
    EXPECT_EQ(list.InsertItem(7, "1"), 1);  // past the end: appended
    // Inserting at 0 pushes "0" to row 1 and "1" to row 2, which the reads below check.
    EXPECT_EQ(list.InsertItem(0, "new"), 0);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(0, 0).str(), "new");
    EXPECT_EQ(list.GetItemText(1, 0).str(), "0");
    EXPECT_TRUE(list.SetItemText(2, 1, "second column"));
    // A row or a column out of range gives false and adds nothing.
    EXPECT_FALSE(list.SetItemText(3, 0, "no such row"));
    EXPECT_FALSE(list.SetItemText(0, 2, "no such column"));
    EXPECT_EQ(list.GetItemText(2, 1).str(), "second column");
    EXPECT_EQ(list.GetItemText(1, 1).str(), "");

    // Into a bounded buffer: a 200-character text read into 128 bytes keeps 127.
    const std::string longText(200, 'x');
    list.SetItemText(0, 0, longText.c_str());
    char key[128];
    // Filled with '#' so that a missing terminator would show up in strlen.
    std::memset(key, '#', sizeof key);
    // 127 characters are copied and key[127] holds the terminator.
    EXPECT_EQ(list.GetItemText(0, 0, key, sizeof key), 127);
    EXPECT_EQ(std::strlen(key), 127u);

    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    // DeleteAllItems removes rows only; both columns stay.
    EXPECT_EQ(platform::testing::GetColumnCount(list), 2);
}

TEST_F(LayerDialog, SelectedRowsAreFoundFromMinusOneAndEveryChangeIsNotified) {
    FillList(4);
    CListCtrl& list = m_dialog.m_list;
    // Starting from -1 searches from the first row; a result of -1 means no selected row.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    m_dialog.m_changes.clear();
    platform::testing::SetItemState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
    platform::testing::SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.GetNextItem(1, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
    // Each SetItemState notifies once, and each record holds the selection at that moment: {2},
    // then {1, 2}.
    ASSERT_EQ(m_dialog.m_changes.size(), 2u);
    EXPECT_EQ(m_dialog.m_changes[0].idFrom, static_cast<UINT_PTR>(kListId));
    EXPECT_EQ(m_dialog.m_changes[0].code, LVN_ITEMCHANGED);
    EXPECT_EQ(m_dialog.m_changes[0].selected, std::vector<int>{2});
    EXPECT_EQ(m_dialog.m_changes[1].selected, (std::vector<int>{1, 2}));

    // A click by the user: row 3 alone becomes selected; every row whose state changed is told
    // (1 and 2 deselected, 3 selected and focused), and the handler finds the new selection.
    m_dialog.m_changes.clear();
    const QRect cell = m_table->visualRect(m_table->model()->index(3, 0));
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
    // At least three, since rows 1 and 2 lose their selection and row 3 gains it; focus changes
    // may add more.
    EXPECT_GE(m_dialog.m_changes.size(), 3u);
    for (const ListChange& change : m_dialog.m_changes)
        EXPECT_EQ(change.idFrom, static_cast<UINT_PTR>(kListId));
    ASSERT_FALSE(m_dialog.m_changes.empty());
    EXPECT_EQ(m_dialog.m_changes.back().selected, std::vector<int>{3});

    // Ctrl adds a row: several rows can be selected at once.
    const QRect first = m_table->visualRect(m_table->model()->index(0, 1));
    // Ctrl adds row 0 to row 3's selection; GetNextItem walks in row order, so 0 comes before 3.
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 3);
}

TEST_F(LayerDialog, AHeaderClickDoesNothing) {
    FillList(3);
    platform::testing::SetItemState(m_dialog.m_list, 1, LVIS_SELECTED, LVIS_SELECTED);
    m_dialog.m_changes.clear();
    QHeaderView* header = m_table->horizontalHeader();
    // A point 5 px into the second header section, halfway down the header.
    const QPoint point(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    EXPECT_TRUE(m_dialog.m_changes.empty());
    EXPECT_EQ(m_dialog.m_list.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(m_dialog.m_list.GetNextItem(1, LVNI_SELECTED), -1);
    // row0 still first, so the click did not sort the rows.
    EXPECT_EQ(m_dialog.m_list.GetItemText(0, 0).str(), "row0");  // not sorted
}

TEST_F(LayerDialog, TheSystemMenuIsTheRightClickMenuAndSendsItsCommand) {
    CMenu* menu = m_dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    CString extra;
    EXPECT_TRUE(extra.LoadString(201));
    // A string that exists but is empty fails just like a missing one.
    EXPECT_FALSE(CString().LoadString(202));  // empty
    EXPECT_FALSE(CString().LoadString(999));  // missing
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x20, extra);
    const int count = platform::testing::GetMenuItemCount(*menu);
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 1), 0x20u);
    // The separator appended just before carries ID 0.
    EXPECT_EQ(platform::testing::GetMenuItemID(*menu, count - 2), 0u);
    EXPECT_EQ(platform::testing::GetMenuString(*menu, count - 1).str(), "&Extra item");
    // A child control has no system menu.
    EXPECT_EQ(m_dialog.m_list.GetSystemMenu(FALSE), nullptr);

    // Opens the menu at a point near the dialog's bottom-left corner and leaves it as the active
    // popup.
    platform::testing::OpenSystemMenu(m_dialog, 5, m_widget->height() - 5);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    QAction* item = nullptr;
    for (QAction* action : popup->actions())
        if (action->text() == "&Extra item")
            item = action;
    ASSERT_NE(item, nullptr);
    // Triggering the item sends its ID 0x20 as a system command, which TestDialog records.
    item->trigger();
    popup->close();
    ASSERT_EQ(m_dialog.m_sysCommands.size(), 1u);
    EXPECT_EQ(m_dialog.m_sysCommands[0], 0x20u);
}

TEST_F(LayerDialog, AMessageBoxIsRecordedWhenATestAsks) {
    std::vector<platform::testing::ShownMessageBox> boxes;
    {
        // While the recorder is in scope, MessageBox returns IDOK without showing anything; Take
        // collects the records before the recorder goes.
        platform::testing::MessageBoxRecorder recorder;
        EXPECT_EQ(m_dialog.MessageBox("Body", "Caption", MB_OK), IDOK);
        boxes = recorder.Take();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, &m_dialog);
    EXPECT_EQ(boxes[0].caption, "Caption");
    EXPECT_EQ(boxes[0].text, "Body");
    EXPECT_EQ(boxes[0].type, MB_OK);
}

TEST_F(LayerDialog, AMessageBoxShowsItsTextsAsPlainText) {
    QString shownText;
    Qt::TextFormat format = Qt::AutoText;
    // The posted job runs on the GUI thread once the modal box's loop is running, reads the box
    // and then accepts it, so MessageBox can return.
    platform::testing::PostToGuiThread([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        format = box->textFormat();
        box->accept();
    });
    EXPECT_EQ(m_dialog.MessageBox("<b>1.2.3.4</b> &amp;", "Caption", MB_OK), IDOK);
    // Markup and entities must show literally, not be parsed as rich text.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shownText, "<b>1.2.3.4</b> &amp;");
}

TEST(LayerIcons, AnIconFileIsLoadedAtTheSizeAskedForAndAMissingOneGivesNone) {
    platform::testing::GuiSession session;
    const std::string path = std::string(QUORLIN_SOURCE_DIR) + "/res/Quorlin.ico";
    auto big = static_cast<HICON>(
        LoadImage(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE | LR_SHARED));
    auto small = static_cast<HICON>(
        LoadImage(nullptr, path.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE | LR_SHARED));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(big, small);
    // LR_SHARED: the same file at the same size gives back the same handle, while 16 by 16 gave a
    // different one.
    EXPECT_EQ(LoadImage(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE | LR_SHARED),
              big);
    EXPECT_EQ(LoadImage(nullptr, "no//such.ico", IMAGE_ICON, 32, 32, LR_LOADFROMFILE | LR_SHARED),
              nullptr);
}

// A modal run driven from its own event loop.
class LayerModal : public ::testing::Test {
protected:
    INT_PTR RunWith(std::function<void(CDialog&)> whenShown) {
        // The hook runs once the dialog is shown. It is cleared after DoModal so later dialogs do
        // not run it.
        platform::testing::SetDialogShownHook(std::move(whenShown));
        const INT_PTR result = m_dialog.DoModal();
        platform::testing::SetDialogShownHook({});
        return result;
    }
    platform::testing::GuiSession m_session;
    TestDialog m_dialog;
};

TEST_F(LayerModal, EscapeCancelsEnterPressesTheDefaultButtonAndCloseCancels) {
    struct Case {
        const char* name;
        std::function<void(CDialog&)> action;
        INT_PTR result;
    } cases[] = {
        {"escape",
         [](CDialog& d) { QTest::keyClick(WidgetOf(d.GetDlgItem(kEditId)), Qt::Key_Escape); },
         IDCANCEL},
        {"enter in the edit box",
         [](CDialog& d) { QTest::keyClick(WidgetOf(d.GetDlgItem(kEditId)), Qt::Key_Return); },
         IDOK},
        {"WM_CLOSE", [](CDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
        {"system menu close", [](CDialog& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); },
         IDCANCEL},
        {"OK button",
         [](CDialog& d) { QTest::mouseClick(WidgetOf(d.GetDlgItem(IDOK)), Qt::LeftButton); }, IDOK},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case. After DoModal both the dialog's window and its list's
        // window must be gone.
        TestDialog dialog;
        platform::testing::SetDialogShownHook(c.action);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
        EXPECT_FALSE(platform::testing::IsWindow(dialog)) << c.name;
        EXPECT_FALSE(platform::testing::IsWindow(dialog.m_list)) << c.name;
    }
    // Cleared once all cases ran, so no later dialog runs the last action.
    platform::testing::SetDialogShownHook({});
}

TEST_F(LayerModal, KeysSwallowedBeforehandDoNotEndTheDialog) {
    // With this set, Escape and Return must be eaten before they can end the dialog, so only
    // EndDialog(5) ends it.
    m_dialog.m_swallowKeys = true;
    bool stillOpen = false;
    const INT_PTR result = RunWith([&](CDialog& d) {
        QWidget* edit = WidgetOf(d.GetDlgItem(kEditId));
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(edit, Qt::Key_Return);
        stillOpen = WidgetOf(&d)->isVisible();
        d.EndDialog(5);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, 5);
}

TEST_F(LayerModal, AWorkerCanSendToTheModalDialogFromItsLoop) {
    LRESULT answer = -1;
    HANDLE thread = nullptr;
    const INT_PTR result = RunWith([&](CDialog& d) {
        // Started from inside the hook, so the worker's SendMessage must be served by the running
        // modal loop.
        thread = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto* dialog = static_cast<CDialog*>(p);
                const LRESULT r = dialog->SendMessage(WM_PING, 4, 0);
                // The reply to WM_PING becomes the end code: 4 comes back as the 8 checked below.
                dialog->EndDialog(static_cast<int>(r));
                return 0;
            },
            &d, 0, nullptr);
    });
    EXPECT_EQ(result, 8);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    (void)answer;
    // The handler ran exactly once for the one message sent.
    EXPECT_EQ(m_dialog.m_pings, 1);
}

}  // namespace
