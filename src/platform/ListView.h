// ListView.h (private to the layer): the report-view list control, a table view over our own
// model with rows of one fixed height.
#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "ListModel.h"
#include "WinTypes.h"

namespace platform {

// The horizontal dialog base unit of the original platform's 8-point dialog font.
constexpr int kOriginalBaseUnitX = 6;

struct ListViewState {
    QTableView* view = nullptr;
    ListModel* model = nullptr;
    DWORD extendedStyle = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF textBkColor = RGB(255, 255, 255);
    // The dialog font's horizontal base unit: column widths are pixels of the original
    // platform's dialog font and are scaled to this one, as dialog units are.
    int baseUnitX = kOriginalBaseUnitX;
    std::vector<int> columnWidths;  // as the program set them, unscaled
    // Shows the changes made since the last frame, at most once a frame.
    QTimer* frame = nullptr;
    QElapsedTimer lastShown;

    void SetExtendedStyle(DWORD style);
    // Applies the three colours to the view and the model.
    void ApplyColours();
    // LVIS_SELECTED and LVIS_FOCUSED of `row`.
    UINT StateOf(int row) const;
    // Selects or deselects `row` (-1: every row) and makes it the focused row, per `mask`.
    void SetState(int row, UINT state, UINT mask);
    // Called after each change of the rows: the view is painted with it at the next frame.
    void ShowAtNextFrame();
    // A column width of the program in pixels of the dialog font.
    int Scaled(int width) const;
};

// Told of every change of a row's selected or focused state, as the list's owner is.
using ItemChanged = std::function<void(int row, UINT newState, UINT oldState)>;

// Creates the list's widget inside `parent`, and its state.
std::unique_ptr<ListViewState> CreateListView(QWidget* parent, bool border, int baseUnitX,
                                              ItemChanged itemChanged);

}  // namespace platform
