// ListCtrl.cpp: CListCtrl, each method one call on the GUI thread to the list's view and model.
#include <QHeaderView>

#include <algorithm>

#include "ListView.h"
#include "Window.h"
#include "WindowLink.h"

using platform::ListView;
using platform::WindowAccess;

namespace {

// A cell keeps the program's bytes; the conversion for the screen is made here, off the GUI
// thread when the caller is.
platform::CellText CellOf(LPCSTR text) {
    // A null text becomes an empty cell. The cell keeps the program's bytes beside the screen
    // text, so a read can hand back what the program stored.
    return {text != nullptr ? std::string(text) : std::string(), platform::FromAnsi(text)};
}

// Runs operation on the list's view through its window link; `otherwise` is the answer when the
// operation does not run.
template <typename Operation>
LRESULT OnList(const CListCtrl& list, LRESULT otherwise, Operation operation) {
    return platform::OnWidget<ListView>(WindowAccess::Link(list), otherwise, operation);
}

// For changes whose answer the caller only tests: the operation is moved into ChangeWidget, and
// FALSE is the answer when it does not run.
template <typename Operation>
BOOL ChangeList(const CListCtrl& list, Operation operation) {
    return static_cast<BOOL>(
        platform::ChangeWidget<ListView>(WindowAccess::Link(list), FALSE, std::move(operation)));
}

// Shared by the three colour setters, which differ only in which colour of the view they set.
BOOL SetColour(const CListCtrl& list, ListView::Colour which, COLORREF colour) {
    return static_cast<BOOL>(OnList(list, FALSE, [=](ListView& view) -> LRESULT {
        view.SetColour(which, colour);
        return TRUE;
    }));
}

}  // namespace

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(OnList(*this, 0, [style](ListView& view) -> LRESULT {
        // Rows are selected whole either way; without full-row select only the first cell is
        // highlighted on the original control, which is no difference worth copying.
        view.setShowGrid((style & LVS_EX_GRIDLINES) != 0);
        // Only the grid-line bit changes the view; the whole style is stored, and the previous one
        // is returned.
        return std::exchange(view.extendedStyle, style);
    }));
}

BOOL CListCtrl::SetBkColor(COLORREF color) {
    return SetColour(*this, ListView::Colour::Background, color);
}

BOOL CListCtrl::SetTextColor(COLORREF color) {
    return SetColour(*this, ListView::Colour::Text, color);
}

BOOL CListCtrl::SetTextBkColor(COLORREF color) {
    return SetColour(*this, ListView::Colour::TextBackground, color);
}

// Every column is left-aligned, as the program asks.
int CListCtrl::InsertColumn(int column, LPCSTR heading, int, int width, int) {
    const QString title = platform::FromAnsi(heading);
    return static_cast<int>(OnList(*this, -1, [&](ListView& view) -> LRESULT {
        const int index = view.Model().InsertColumn(column, title);
        // A negative width becomes 100 before scaling. The section is resized at the index the
        // model returned, which need not equal `column`.
        view.horizontalHeader()->resizeSection(index, view.Scaled(width >= 0 ? width : 100));
        return index;
    }));
}

int CListCtrl::InsertItem(int item, LPCSTR text) {
    // Converted before the call, so the conversion runs on the calling thread rather than the GUI
    // thread.
    platform::CellText first = CellOf(text);
    return static_cast<int>(OnList(*this, -1, [&](ListView& view) -> LRESULT {
        return view.Model().InsertRow(item, std::move(first));
    }));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
    // The cell is captured by value, so the operation owns its copy of the text.
    return ChangeList(*this, [=, cell = CellOf(text)](ListView& view) -> LRESULT {
        return view.Model().SetText(item, subItem, cell) ? TRUE : FALSE;
    });
}

int CListCtrl::GetItemText(int item, int subItem, LPSTR buffer, int maxCount) const {
    // Reads the stored bytes through the CString overload, then copies them into buffer within
    // maxCount.
    return platform::CopyText(GetItemText(item, subItem).str(), buffer, maxCount);
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    std::string text;
    // The answer is ignored; when the operation does not run, text stays empty and an empty string
    // is returned.
    OnList(*this, 0, [&](ListView& view) -> LRESULT {
        text = view.Model().Bytes(item, subItem);
        return 0;
    });
    return CString(std::move(text));
}

BOOL CListCtrl::DeleteAllItems() {
    return ChangeList(*this, [](ListView& view) -> LRESULT {
        // The selection is cleared first, so that it names no removed row.
        view.clearSelection();
        view.Model().RemoveAllRows();
        return TRUE;
    });
}

int CListCtrl::GetItemCount() const {
    return static_cast<int>(
        OnList(*this, 0, [](ListView& view) -> LRESULT { return view.Model().rowCount(); }));
}

int CListCtrl::GetNextItem(int start, int flags) const {
    return static_cast<int>(OnList(*this, -1, [=](ListView& view) -> LRESULT {
        // The search starts after `start`, and at row 0 for -1 or less. For example, with five
        // rows and only row 4 selected, start 2 with LVNI_SELECTED returns 4, and without that
        // flag it returns 3.
        for (int row = std::max(start + 1, 0); row < view.Model().rowCount(); ++row)
            if (!(flags & LVNI_SELECTED) || view.selectionModel()->isRowSelected(row, {}))
                return row;
        return -1;
    }));
}
