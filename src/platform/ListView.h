// ListView.h (private to the layer): the report-view list control, a table view over our own
// model with rows of one fixed height.
#pragma once

#include <QTableView>

#include "ListModel.h"
#include "Runtime.h"

namespace platform {

struct ListViewState {
    QTableView* view = nullptr;
    ListModel* model = nullptr;
    DWORD extendedStyle = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF textBkColor = RGB(255, 255, 255);

    void SetExtendedStyle(DWORD style);
    // Applies the three colours to the view and the model.
    void ApplyColours();
    // LVIS_SELECTED and LVIS_FOCUSED of `row`.
    UINT StateOf(int row) const;
    // Selects or deselects `row` (-1: every row) and makes it the focused row, per `mask`.
    void SetState(int row, UINT state, UINT mask);
};

// Creates the list's widget inside `parent` and its state in `record`.
QTableView* CreateListView(WindowRecord& record, QWidget* parent, bool border);

}  // namespace platform
