// ListView.h (private to the layer): the report-view list control, a table view over our own
// model with rows of one fixed height.
#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include <functional>

#include "ListModel.h"
#include "WinTypes.h"

namespace platform {

// The horizontal dialog base unit of the original platform's 8-point dialog font.
constexpr int kOriginalBaseUnitX = 6;

class ListView final : public QTableView {
public:
    // `itemChanged` is told of every row whose selected or focused state changed.
    ListView(QWidget* parent, bool border, int baseUnitX, std::function<void()> itemChanged);

    ListModel& Model() const { return *m_model; }
    DWORD extendedStyle = 0;
    // The dialog font's horizontal base unit: column widths are pixels of the original
    // platform's dialog font and are scaled to this one, as dialog units are.
    const int baseUnitX;
    int Scaled(int width) const;
    enum class Colour { Background, Text, TextBackground };
    void SetColour(Colour which, COLORREF colour);

private:
    // Called after each change of the rows: the view is painted with it at the next frame.
    void ShowAtNextFrame();

    ListModel* m_model;
    // Shows the changes made since the last frame, at most once a frame.
    QTimer m_frame;
    QElapsedTimer m_lastShown;
};

}  // namespace platform
