// WindowProbes.cpp: what the program sets and never reads back, read from the Qt widgets for
// tests (each one call on the GUI thread, as the window's own methods), and a modeless dialog.
#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

#include "DialogWidget.h"
#include "ListView.h"
#include "Testing.h"
#include "ThreadState.h"
#include "WindowState.h"
#include "WindowTitle.h"

using platform::ListViewState;
using platform::OnWindow;

namespace platform::testing {

namespace {

BOOL WidgetSays(const CWnd& window, bool (QWidget::*question)() const) {
    return static_cast<BOOL>(OnWindow(window.m_hWnd, FALSE, [=](HWND__& w) -> LRESULT {
        return w.widget && (w.widget->*question)() ? TRUE : FALSE;
    }));
}

template <typename Operation>
LRESULT OnList(const CListCtrl& list, LRESULT otherwise, Operation operation) {
    return OnWindow(list.m_hWnd, otherwise,
                    [&](HWND__& w) -> LRESULT { return w.list ? operation(*w.list) : otherwise; });
}

COLORREF ColourOf(const CListCtrl& list, COLORREF ListViewState::*colour) {
    return static_cast<COLORREF>(
        OnList(list, 0, [=](ListViewState& state) -> LRESULT { return state.*colour; }));
}

template <typename Operation>
LRESULT OnMenu(const CMenu& menu, LRESULT otherwise, Operation operation) {
    return OnWindow(menu.m_owner, otherwise,
                    [&](HWND__& w) -> LRESULT { return operation(w.systemMenu); });
}

}  // namespace

int GetWindowTextLength(const CWnd& window) {
    CString text;
    window.GetWindowText(text);
    return static_cast<int>(text.str().size());
}

BOOL IsWindowEnabled(const CWnd& window) {
    return WidgetSays(window, &QWidget::isEnabled);
}

BOOL IsWindowVisible(const CWnd& window) {
    return WidgetSays(window, &QWidget::isVisible);
}

HICON GetIcon(const CWnd& window, BOOL bigIcon) {
    return reinterpret_cast<HICON>(OnWindow(window.m_hWnd, 0, [=](HWND__& w) -> LRESULT {
        return reinterpret_cast<LRESULT>(bigIcon ? w.bigIcon : w.smallIcon);
    }));
}

BOOL DestroyWindow(CWnd& window) {
    return static_cast<BOOL>(OnWindow(window.m_hWnd, FALSE, [](HWND__& w) -> LRESULT {
        DestroyWindowOf(&w);
        return TRUE;
    }));
}

DWORD GetExtendedStyle(const CListCtrl& list) {
    return static_cast<DWORD>(
        OnList(list, 0, [](ListViewState& state) -> LRESULT { return state.extendedStyle; }));
}

COLORREF GetBkColor(const CListCtrl& list) {
    return ColourOf(list, &ListViewState::bkColor);
}

COLORREF GetTextColor(const CListCtrl& list) {
    return ColourOf(list, &ListViewState::textColor);
}

COLORREF GetTextBkColor(const CListCtrl& list) {
    return ColourOf(list, &ListViewState::textBkColor);
}

int GetColumnWidth(const CListCtrl& list, int column) {
    return static_cast<int>(OnList(list, 0, [column](ListViewState& state) -> LRESULT {
        if (column < 0 || column >= state.model->columnCount())
            return 0;
        // The program reads back what it set, unless the user has moved the column's edge.
        const int set = state.columnWidths[static_cast<std::size_t>(column)];
        const int pixels = state.view->horizontalHeader()->sectionSize(column);
        if (pixels == state.Scaled(set))
            return set;
        return (pixels * kOriginalBaseUnitX + state.baseUnitX / 2) / state.baseUnitX;
    }));
}

CString GetColumnText(const CListCtrl& list, int column) {
    std::string text;
    OnList(list, 0, [&](ListViewState& state) -> LRESULT {
        text = ToAnsi(state.model->Title(column));
        return 0;
    });
    return CString(std::move(text));
}

int GetColumnCount(const CListCtrl& list) {
    return static_cast<int>(OnList(
        list, 0, [](ListViewState& state) -> LRESULT { return state.model->columnCount(); }));
}

BOOL SetItemState(CListCtrl& list, int item, UINT state, UINT mask) {
    return static_cast<BOOL>(OnList(list, FALSE, [=](ListViewState& s) -> LRESULT {
        if (item < -1 || item >= s.model->rowCount() || s.model->columnCount() == 0)
            return FALSE;
        s.SetState(item, state, mask);
        return TRUE;
    }));
}

int GetMenuItemCount(const CMenu& menu) {
    return static_cast<int>(OnMenu(menu, -1, [](const std::vector<MenuItem>& items) -> LRESULT {
        return static_cast<LRESULT>(items.size());
    }));
}

UINT GetMenuItemID(const CMenu& menu, int position) {
    constexpr auto kNone = static_cast<LRESULT>(static_cast<UINT>(-1));
    return static_cast<UINT>(OnMenu(menu, kNone, [=](const std::vector<MenuItem>& items) {
        if (position < 0 || position >= static_cast<int>(items.size()))
            return kNone;
        return static_cast<LRESULT>(items[static_cast<std::size_t>(position)].id);
    }));
}

CString GetMenuString(const CMenu& menu, int position) {
    std::string text;
    OnMenu(menu, 0, [&](const std::vector<MenuItem>& items) -> LRESULT {
        if (position >= 0 && position < static_cast<int>(items.size()))
            text = items[static_cast<std::size_t>(position)].text;
        return 0;
    });
    return CString(std::move(text));
}

bool Create(CDialog& dialog, UINT templateId, CWnd* parent) {
    if (!GuiCalls::IsGuiThread() || dialog.m_hWnd != nullptr)
        return false;
    DialogWidget* open = OpenDialogWindow(dialog, templateId, parent);
    if (dialog.m_hWnd == nullptr)
        return false;
    if (open != nullptr)
        open->show();
    return true;
}

}  // namespace platform::testing

BOOL IsWindow(HWND window) {
    return window != nullptr && !window->token.expired();
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (rect == nullptr)
        return FALSE;
    return static_cast<BOOL>(OnWindow(dialog, FALSE, [=](HWND__& w) -> LRESULT {
        if (w.kind != platform::WindowKind::Dialog || !w.widget)
            return FALSE;
        // The dialog base units of the dialog's font: its average letter width and its height.
        const QFontMetrics metrics(w.widget->font());
        const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const int unitX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
        const int unitY = metrics.height();
        auto mapX = [&](LONG v) { return static_cast<LONG>((v * unitX + 2) / 4); };
        auto mapY = [&](LONG v) { return static_cast<LONG>((v * unitY + 4) / 8); };
        rect->left = mapX(rect->left);
        rect->right = mapX(rect->right);
        rect->top = mapY(rect->top);
        rect->bottom = mapY(rect->bottom);
        return TRUE;
    }));
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    platform::ThreadState* state = platform::StateOf(thread);
    if (state == nullptr || exitCode == nullptr)
        return FALSE;
    *exitCode = state->exitCode;
    return TRUE;
}
