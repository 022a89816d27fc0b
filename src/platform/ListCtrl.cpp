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

// Changes the list's state as ChangeWindow does; `operation` holds what it needs by value.
template <typename Operation>
LRESULT ChangeList(HWND window, LRESULT otherwise, Operation operation) {
    return platform::ChangeWindow(window, otherwise, [=](HWND__& w) -> LRESULT {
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

}  // namespace

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(OnList(m_hWnd, 0, [style](ListViewState& list) -> LRESULT {
        const DWORD old = list.extendedStyle;
        list.SetExtendedStyle(style);
        return old;
    }));
}

BOOL CListCtrl::SetBkColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::bkColor, color);
}

BOOL CListCtrl::SetTextColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::textColor, color);
}

BOOL CListCtrl::SetTextBkColor(COLORREF color) {
    return SetColour(m_hWnd, &ListViewState::textBkColor, color);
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

int CListCtrl::InsertItem(int item, LPCSTR text) {
    platform::CellText first = CellOf(text);
    return static_cast<int>(OnList(m_hWnd, -1, [&](ListViewState& list) -> LRESULT {
        return list.model->InsertRow(item, std::move(first));
    }));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
    return static_cast<BOOL>(
        ChangeList(m_hWnd, FALSE, [=, cell = CellOf(text)](ListViewState& list) -> LRESULT {
            return list.model->SetText(item, subItem, cell) ? TRUE : FALSE;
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
    return static_cast<BOOL>(ChangeList(m_hWnd, FALSE, [](ListViewState& list) -> LRESULT {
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
