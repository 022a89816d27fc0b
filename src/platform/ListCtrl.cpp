// ListCtrl.cpp: CListCtrl, each method one call on the GUI thread to the list's view and model.
#include <QHeaderView>

#include <algorithm>

#include "ListView.h"
#include "WindowState.h"

using platform::ListViewState;

namespace {

// A cell keeps the program's bytes; the conversion for the screen is made here, off the GUI
// thread when the caller is.
platform::CellText CellOf(LPCSTR text) {
    return {text != nullptr ? std::string(text) : std::string(), platform::FromAnsi(text)};
}

// Runs `operation` on the list's state on the GUI thread; `otherwise` when there is no list.
template <typename Operation>
LRESULT OnList(HWND window, LRESULT otherwise, Operation operation) {
    return platform::OnWindow(window, otherwise, [&](HWND__& w) -> LRESULT {
        return w.list ? operation(*w.list) : otherwise;
    });
}

BOOL SetColour(HWND window, COLORREF ListViewState::*colour, COLORREF value) {
    return static_cast<BOOL>(OnList(window, FALSE, [=](ListViewState& list) -> LRESULT {
        list.*colour = value;
        list.ApplyColours();
        return TRUE;
    }));
}

COLORREF GetColour(HWND window, COLORREF ListViewState::*colour) {
    return static_cast<COLORREF>(
        OnList(window, 0, [=](ListViewState& list) -> LRESULT { return list.*colour; }));
}

}  // namespace

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(OnList(m_hWnd, 0, [style](ListViewState& list) -> LRESULT {
        const DWORD old = list.extendedStyle;
        list.SetExtendedStyle(style);
        return old;
    }));
}

DWORD CListCtrl::GetExtendedStyle() const {
    return static_cast<DWORD>(
        OnList(m_hWnd, 0, [](ListViewState& list) -> LRESULT { return list.extendedStyle; }));
}

BOOL CListCtrl::SetBkColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::bkColor, color);
}

COLORREF CListCtrl::GetBkColor() const {
    return GetColour(m_hWnd, &ListViewState::bkColor);
}

BOOL CListCtrl::SetTextColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::textColor, color);
}

COLORREF CListCtrl::GetTextColor() const {
    return GetColour(m_hWnd, &ListViewState::textColor);
}

BOOL CListCtrl::SetTextBkColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::textBkColor, color);
}

COLORREF CListCtrl::GetTextBkColor() const {
    return GetColour(m_hWnd, &ListViewState::textBkColor);
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int) {
    const QString title = platform::FromAnsi(heading);
    return static_cast<int>(OnList(m_hWnd, -1, [&](ListViewState& list) -> LRESULT {
        const int index = list.model->InsertColumn(column, title, format);
        const int unscaled = width >= 0 ? width : 100;
        list.columnWidths.insert(list.columnWidths.begin() + index, unscaled);
        list.view->horizontalHeader()->resizeSection(index, list.Scaled(unscaled));
        return index;
    }));
}

int CListCtrl::GetColumnWidth(int column) const {
    return static_cast<int>(OnList(m_hWnd, 0, [column](ListViewState& list) -> LRESULT {
        if (column < 0 || column >= list.model->columnCount())
            return 0;
        // The program reads back what it set, unless the user has moved the column's edge.
        const int set = list.columnWidths[static_cast<std::size_t>(column)];
        const int pixels = list.view->horizontalHeader()->sectionSize(column);
        return pixels == list.Scaled(set) ? set : list.Unscaled(pixels);
    }));
}

CString CListCtrl::GetColumnText(int column) const {
    std::string text;
    OnList(m_hWnd, 0, [&](ListViewState& list) -> LRESULT {
        text = platform::ToAnsi(list.model->Title(column));
        return 0;
    });
    return CString(std::move(text));
}

int CListCtrl::GetColumnCount() const {
    return static_cast<int>(OnList(
        m_hWnd, 0, [](ListViewState& list) -> LRESULT { return list.model->columnCount(); }));
}

int CListCtrl::InsertItem(int item, LPCSTR text) {
    platform::CellText first = CellOf(text);
    return static_cast<int>(OnList(m_hWnd, -1, [&](ListViewState& list) -> LRESULT {
        return list.model->InsertRow(item, std::move(first));
    }));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
    platform::CellText cell = CellOf(text);
    return static_cast<BOOL>(OnList(m_hWnd, FALSE, [&](ListViewState& list) -> LRESULT {
        return list.model->SetText(item, subItem, std::move(cell)) ? TRUE : FALSE;
    }));
}

int CListCtrl::GetItemText(int item, int subItem, LPSTR buffer, int maxCount) const {
    return platform::CopyText(GetItemText(item, subItem).str(), buffer, maxCount);
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    std::string text;
    OnList(m_hWnd, 0, [&](ListViewState& list) -> LRESULT {
        text = list.model->Bytes(item, subItem);
        return 0;
    });
    return CString(std::move(text));
}

BOOL CListCtrl::DeleteAllItems() {
    return static_cast<BOOL>(OnList(m_hWnd, FALSE, [](ListViewState& list) -> LRESULT {
        list.view->clearSelection();
        list.model->RemoveAllRows();
        return TRUE;
    }));
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(
        OnList(m_hWnd, 0, [](ListViewState& list) -> LRESULT { return list.model->rowCount(); }));
}

int CListCtrl::GetNextItem(int start, int flags) const {
    return static_cast<int>(OnList(m_hWnd, -1, [=](ListViewState& list) -> LRESULT {
        const bool wantSelected = (flags & LVNI_SELECTED) != 0;
        const bool wantFocused = (flags & LVNI_FOCUSED) != 0;
        for (int row = std::max(start + 1, 0); row < list.model->rowCount(); ++row) {
            const UINT state = list.StateOf(row);
            if ((wantSelected && !(state & LVIS_SELECTED)) ||
                (wantFocused && !(state & LVIS_FOCUSED)))
                continue;
            return row;
        }
        return -1;
    }));
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    return static_cast<BOOL>(OnList(m_hWnd, FALSE, [=](ListViewState& list) -> LRESULT {
        if (item < -1 || item >= list.model->rowCount() || list.model->columnCount() == 0)
            return FALSE;
        list.SetState(item, state, mask);
        return TRUE;
    }));
}
