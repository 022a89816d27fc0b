// WindowProbes.cpp: what the program sets and never reads back, read from the Qt widgets for
// tests (each one call on the GUI thread, as the window's own methods), and a modeless dialog.
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>

#include "DialogWidget.h"
#include "ListView.h"
#include "Testing.h"
#include "ThreadState.h"
#include "WindowLink.h"

using platform::ListView;
using platform::OnWidget;
using platform::WindowAccess;

namespace platform::testing {

namespace {

// Puts a const yes/no question, such as isEnabled, to the QWidget linked to the window. FALSE is
// handed to OnWidget as the fallback result, so a window without a widget reads as disabled or
// hidden.
BOOL WidgetSays(const CWnd& window, bool (QWidget::*question)() const) {
    return static_cast<BOOL>(
        OnWidget(WindowAccess::Link(window), FALSE,
                 [=](QWidget& w) -> LRESULT { return (w.*question)() ? TRUE : FALSE; }));
}

template <typename Operation>
LRESULT OnList(const CListCtrl& list, LRESULT otherwise, Operation operation) {
    // Like OnWidget, but the operation only ever receives a ListView, and the caller picks the
    // fallback value.
    return OnWidget<ListView>(WindowAccess::Link(list), otherwise, operation);
}

// Keeps red, green and blue and drops alpha. RGB packs them as 0x00BBGGRR, so opaque pure red
// (255, 0, 0) becomes 0x000000FF.
COLORREF ToColorref(const QColor& c) {
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
               static_cast<BYTE>(c.blue()));
}

// Reads one palette role of the list view. The fallback 0 equals RGB(0, 0, 0), so a failed read
// and a black colour look the same.
COLORREF PaletteColour(const CListCtrl& list, QPalette::ColorRole role) {
    return static_cast<COLORREF>(OnList(list, 0, [=](ListView& view) -> LRESULT {
        return ToColorref(view.palette().color(role));
    }));
}

template <typename Operation>
LRESULT OnMenu(const CMenu& menu, LRESULT otherwise, Operation operation) {
    // Hands the operation the menu's QAction list in display order, separators included. Positions
    // used below are therefore indexes into QMenu::actions().
    return OnWidget<QMenu>(WindowAccess::Link(menu), otherwise,
                           [&](QMenu& m) -> LRESULT { return operation(m.actions()); });
}

}  // namespace

// A window counts as live only while the token in its link has not expired; no widget is asked.
BOOL IsWindow(const CWnd& window) {
    return !WindowAccess::Link(window).token.expired();
}

BOOL MapDialogRect(const CWnd& dialog, CRect* rect) {
    // A null rect is refused before any widget is touched.
    if (rect == nullptr)
        return FALSE;
    return static_cast<BOOL>(
        OnWidget<DialogWidget>(WindowAccess::Link(dialog), FALSE, [=](DialogWidget& w) -> LRESULT {
            // The dialog base units of the dialog's font: its average letter width and height.
            const QFontMetrics metrics(w.font());
            const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            // The advance of the 52 letters divided by 26 is twice the average letter width;
            // adding 1 and halving rounds it. Example: an advance of 364 gives 14, then (14 + 1) /
            // 2 = 7.
            const int unitX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
            const int unitY = metrics.height();
            // Dialog units are quarters of unitX across and eighths of unitY down, rounded to
            // nearest. With unitX 7, a left of 50 maps to (350 + 2) / 4 = 88. With unitY 16, a top
            // of 14 maps to (224 + 4) / 8 = 28.
            auto mapX = [&](int v) { return (v * unitX + 2) / 4; };
            auto mapY = [&](int v) { return (v * unitY + 4) / 8; };
            *rect = CRect{mapX(rect->left), mapY(rect->top), mapX(rect->right), mapY(rect->bottom)};
            return TRUE;
        }));
}

int GetWindowText(const CWnd& window, LPSTR buffer, int maxCount) {
    CString text;
    window.GetWindowText(text);
    // Reads the text through the window's own GetWindowText, and leaves truncation and the
    // returned count to CopyText.
    return CopyText(text.str(), buffer, maxCount);
}

int GetWindowTextLength(const CWnd& window) {
    CString text;
    window.GetWindowText(text);
    // The length is the byte count of the string, not a count of characters.
    return static_cast<int>(text.str().size());
}

BOOL IsWindowEnabled(const CWnd& window) {
    return WidgetSays(window, &QWidget::isEnabled);
}

BOOL IsWindowVisible(const CWnd& window) {
    return WidgetSays(window, &QWidget::isVisible);
}

HICON GetIcon(const CWnd& window, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        OnWidget(WindowAccess::Link(window), 0, [=](QWidget& w) -> LRESULT {
            // Icons are kept as pointer-sized integers in dynamic properties. An unset property
            // yields an invalid QVariant, whose value<quintptr>() is 0, so no icon reads as a null
            // HICON.
            return static_cast<LRESULT>(
                w.property(bigIcon ? "quorlinBigIcon" : "quorlinSmallIcon").value<quintptr>());
        }));
}

BOOL DestroyWindow(CWnd& window) {
    return static_cast<BOOL>(
        OnWidget<DialogWidget>(WindowAccess::Link(window), FALSE, [](DialogWidget& w) -> LRESULT {
            DestroyDialogWindow(*w.Owner());
            return TRUE;
        }));
}

DWORD GetExtendedStyle(const CListCtrl& list) {
    return static_cast<DWORD>(
        OnList(list, 0, [](ListView& view) -> LRESULT { return view.extendedStyle; }));
}

COLORREF GetBkColor(const CListCtrl& list) {
    return PaletteColour(list, QPalette::Base);
}

COLORREF GetTextColor(const CListCtrl& list) {
    return PaletteColour(list, QPalette::Text);
}

COLORREF GetTextBkColor(const CListCtrl& list) {
    return static_cast<COLORREF>(OnList(list, 0, [](ListView& view) -> LRESULT {
        // The text background comes from the model's cell background, not from the palette like
        // the other two colours.
        return ToColorref(view.Model().CellBackground());
    }));
}

// The width the program set, read back from the column's pixels in the dialog font.
int GetColumnWidth(const CListCtrl& list, int column) {
    return static_cast<int>(OnList(list, 0, [column](ListView& view) -> LRESULT {
        // Any column out of range gives 0, and so does every column when the model has none.
        if (column < 0 || column >= view.Model().columnCount())
            return 0;
        const int pixels = view.horizontalHeader()->sectionSize(column);
        // Converts pixels back into kOriginalBaseUnitX units, rounded to nearest. If baseUnitX
        // were twice kOriginalBaseUnitX (k), 101 pixels would give (101k + k) / 2k = 51.
        return (pixels * kOriginalBaseUnitX + view.baseUnitX / 2) / view.baseUnitX;
    }));
}

CString GetColumnText(const CListCtrl& list, int column) {
    std::string text;
    // The text is captured by reference. When no list view answers it stays empty, and an empty
    // CString comes back.
    OnList(list, 0, [&](ListView& view) -> LRESULT {
        text = ToAnsi(view.Model().Title(column));
        return 0;
    });
    return CString(std::move(text));
}

int GetColumnCount(const CListCtrl& list) {
    return static_cast<int>(
        OnList(list, 0, [](ListView& view) -> LRESULT { return view.Model().columnCount(); }));
}

BOOL SetItemState(CListCtrl& list, int item, UINT state, UINT mask) {
    return static_cast<BOOL>(OnList(list, FALSE, [=](ListView& view) -> LRESULT {
        const int rows = view.Model().rowCount();
        // An item of -1 stands for every row. Anything below -1, past the last row, or a model
        // with no columns is refused with FALSE, and nothing changes.
        if (item < -1 || item >= rows || view.Model().columnCount() == 0)
            return FALSE;
        QItemSelectionModel* selection = view.selectionModel();
        // Walks the one row named, or rows 0 to rows - 1 when item is -1. With three rows and item
        // -1, that is rows 0, 1 and 2.
        for (int row = item == -1 ? 0 : item; row < (item == -1 ? rows : item + 1); ++row) {
            const QModelIndex index = view.Model().index(row, 0);
            // Only bits present in mask are applied. The selected bit selects or deselects the
            // whole row.
            if (mask & LVIS_SELECTED)
                selection->select(index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                                  : QItemSelectionModel::Deselect) |
                                             QItemSelectionModel::Rows);
            // Focus is only ever set, never cleared: a mask naming LVIS_FOCUSED with that bit
            // clear in state does nothing. NoUpdate moves the current index without touching the
            // selection, so with item -1 the current row ends on the last row.
            if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
                selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        return TRUE;
    }));
}

int GetMenuItemCount(const CMenu& menu) {
    // The answer is -1 when no menu is linked.
    return static_cast<int>(OnMenu(menu, -1, [](const QList<QAction*>& items) -> LRESULT {
        return static_cast<LRESULT>(items.size());
    }));
}

UINT GetMenuItemID(const CMenu& menu, int position) {
    // This is (UINT)-1 widened to LRESULT, so the cast back yields 0xFFFFFFFF both for a bad
    // position and for a missing menu.
    constexpr auto kNone = static_cast<LRESULT>(static_cast<UINT>(-1));
    return static_cast<UINT>(OnMenu(menu, kNone, [=](const QList<QAction*>& items) -> LRESULT {
        if (position < 0 || position >= items.size())
            return kNone;
        const QAction* item = items[position];
        // A separator has ID 0; any other item's ID is the unsigned number its action carries in
        // data().
        return item->isSeparator() ? 0 : static_cast<LRESULT>(item->data().toUInt());
    }));
}

CString GetMenuString(const CMenu& menu, int position) {
    std::string text;
    OnMenu(menu, 0, [&](const QList<QAction*>& items) -> LRESULT {
        // An out-of-range position leaves the string empty.
        if (position >= 0 && position < items.size())
            text = ToAnsi(items[position]->text());
        return 0;
    });
    return CString(std::move(text));
}

bool Create(CDialog& dialog, UINT templateId, CWnd* parent) {
    // Creation happens only on the GUI thread and only for a dialog that is not already live. A
    // second call for a live dialog returns false without opening another.
    if (!GuiCalls::IsGuiThread() || IsWindow(dialog))
        return false;
    DialogWidget* open = OpenDialogWindow(dialog, templateId, parent);
    // Success is judged by whether the dialog now has a live link, not by the returned pointer.
    // show() returns at once, so the dialog stays open while the caller goes on.
    if (!IsWindow(dialog))
        return false;
    if (open != nullptr)
        open->show();
    return true;
}

}  // namespace platform::testing

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    // A handle with no thread state and a null output pointer both give FALSE, and *exitCode is
    // left untouched.
    platform::ThreadState* state = platform::StateOf(thread);
    if (state == nullptr || exitCode == nullptr)
        return FALSE;
    *exitCode = state->exitCode;
    return TRUE;
}
