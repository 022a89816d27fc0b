// ListCellPainter.h (private to the layer): paints the list's cells from the texts its model
// has laid out once, with the colours of the list and no per-cell style machinery.
#pragma once

#include <QAbstractItemDelegate>

namespace platform {

class ListModel;

class ListCellPainter final : public QAbstractItemDelegate {
public:
    ListCellPainter(const ListModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The room left and right of a cell's text: one pixel, so that the widths the program
    // sets, once scaled, hold the texts it puts in them.
    static constexpr int kTextMargin = 1;

private:
    const ListModel& m_model;
};

}  // namespace platform
