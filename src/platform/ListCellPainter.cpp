/*
 * Paints each list cell as a flat fill and one piece of laid-out text, and sizes the cell from
 * that same text. paint picks the palette group from the cell's enabled and active state. It fills
 * the cell with the highlight brush when selected, or with the model's cell background otherwise.
 * It then asks the model for the text laid out to the width left inside the margins and draws it
 * centred on the row's height. sizeHint measures the model's plain text with the same margins.
 */
#include "ListCellPainter.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "ListModel.h"

namespace platform {

ListCellPainter::ListCellPainter(const ListModel& model, QObject* parent)
    : QAbstractItemDelegate(parent), m_model(model) {}

void ListCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QPalette::ColorGroup group = QPalette::Active;
    if (!(option.state & QStyle::State_Enabled))
        group = QPalette::Disabled;
    else if (!(option.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->fillRect(option.rect, selected ? option.palette.brush(group, QPalette::Highlight)
                                            : QBrush(m_model.CellBackground()));

    // With kTextMargin at 1, a 50-pixel cell leaves 48 pixels for text; a cell two pixels wide or
    // less gets only its fill.
    const QRect room = option.rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
    if (room.width() <= 0)
        return;
    const QStaticText& text =
        m_model.Layout(index.row(), index.column(), option.fontMetrics, room.width());
    // Left-aligned and centred on the row's height, as every column is.
    const qreal y = room.top() + (room.height() - text.size().height()) / 2;
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawStaticText(QPointF(room.left(), y), text);
}

QSize ListCellPainter::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    return {option.fontMetrics.horizontalAdvance(m_model.Text(index.row(), index.column())) +
                2 * kTextMargin,
            option.fontMetrics.height()};
}

}  // namespace platform
