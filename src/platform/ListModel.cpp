/*
 * Keeps the list's texts as a vector of rows, each row a vector of cells with one cell per column
 * title, and serves them to Qt views through the read-only model overrides. InsertColumn,
 * InsertRow, SetText and RemoveAllRows change that table, and each wraps its change in the
 * matching begin/end notification or emits dataChanged. Every accessor checks the cell's bounds
 * through IsCell and returns an empty value outside the table. Layout caches an elided QStaticText
 * per cell, which SetText marks stale when the cell's bytes change.
 */
#include "ListModel.h"

#include <QFontMetrics>

#include <algorithm>

namespace platform {

int ListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

// Only the texts: the cell painter lays the cells out itself, and the header aligns its titles.
QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return Text(index.row(), index.column());
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return Title(section);
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

int ListModel::InsertColumn(int at, const QString& title) {
    // With 3 columns, at = 7 becomes 3 (appended) and at = -2 becomes 0.
    const int index = std::clamp(at, 0, columnCount());
    beginInsertColumns({}, index, index);
    m_titles.insert(m_titles.begin() + index, title);
    // Every existing row gets an empty cell at the same index, so each row still holds one cell
    // per title.
    for (auto& row : m_rows)
        row.insert(row.begin() + index, Cell());
    endInsertColumns();
    return index;
}

QString ListModel::Title(int column) const {
    return column >= 0 && column < columnCount() ? m_titles[static_cast<std::size_t>(column)]
                                                 : QString();
}

int ListModel::InsertRow(int at, CellText text) {
    // Unlike InsertColumn, a negative position is refused rather than clamped.
    if (at < 0)
        return -1;
    const int index = std::min(at, rowCount());
    beginInsertRows({}, index, index);
    // The row is sized to the current column count. With no columns the text is dropped, but the
    // row is still inserted and its index returned.
    std::vector<Cell> row(m_titles.size());
    if (!row.empty()) {
        row[0].bytes = std::move(text.bytes);
        row[0].text = std::move(text.shown);
    }
    m_rows.insert(m_rows.begin() + index, std::move(row));
    endInsertRows();
    return index;
}

bool ListModel::SetText(int row, int column, CellText text) {
    if (!IsCell(row, column))
        return false;
    Cell& cell = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // Only the bytes are compared: setting the same bytes again emits nothing, keeps the old shown
    // text and layout, and still returns true.
    if (cell.bytes != text.bytes) {
        cell.bytes = std::move(text.bytes);
        cell.text = std::move(text.shown);
        // Marks the cached layout stale so that the next Layout call elides the new text.
        cell.layoutWidth = -1;
        const QModelIndex changed = index(row, column);
        emit dataChanged(changed, changed, {Qt::DisplayRole});
    }
    return true;
}

std::string ListModel::Bytes(int row, int column) const {
    return IsCell(row, column)
               ? m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].bytes
               : std::string();
}

QString ListModel::Text(int row, int column) const {
    return IsCell(row, column)
               ? m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].text
               : QString();
}

void ListModel::RemoveAllRows() {
    // Returning here keeps beginRemoveRows from being given the range 0..-1.
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_rows.clear();
    endRemoveRows();
}

const QStaticText& ListModel::Layout(int row, int column, const QFontMetrics& metrics,
                                     int width) const {
    // Out-of-range cells get a shared empty layout, so the caller always receives a valid
    // reference.
    static const QStaticText kNone;
    if (!IsCell(row, column))
        return kNone;
    const Cell& cell = m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    // The cache is keyed on the width alone; the font in metrics is not compared.
    if (cell.layoutWidth != width) {
        cell.layout.setTextFormat(Qt::PlainText);
        cell.layout.setText(metrics.elidedText(cell.text, Qt::ElideRight, width));
        cell.layoutWidth = width;
    }
    return cell.layout;
}

bool ListModel::IsCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

}  // namespace platform
