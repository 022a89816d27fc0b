// ListModel.h (private to the layer): the report-view list's rows and columns.
//
// The list's texts live here, one string per cell, with no object per cell: inserting a row or
// setting a cell costs a vector operation and one change signal, whatever the list holds.
//
// A cell keeps the bytes the program gave it, and reads them back unchanged: a device's serial
// number is a key compared byte for byte, and bytes that are not text in the locale's character
// set would not survive a way through Unicode and back. Only what is shown is converted.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStaticText>
#include <QString>

#include <string>
#include <vector>

namespace platform {

// A cell's text: the bytes as the program gave them, and what the list shows for them.
struct CellText {
    std::string bytes;
    QString shown;
};

class ListModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Inserts a column at `at` (clamped to the end); returns where it went.
    int InsertColumn(int at, const QString& title);
    QString Title(int column) const;

    // Inserts a row at `at` (clamped to the end) with `text` in its first cell, if there is a
    // column; returns where it went, or -1 for a negative `at`.
    int InsertRow(int at, CellText text);
    bool SetText(int row, int column, CellText text);
    // The cell's bytes as given, and the text shown for them; empty outside the list.
    std::string Bytes(int row, int column) const;
    QString Text(int row, int column) const;
    void RemoveAllRows();

    // The background behind the cells' texts. The list sets it with its palette, whose change
    // repaints the list.
    void SetCellBackground(const QColor& colour) { m_cellBackground = colour; }
    QColor CellBackground() const { return m_cellBackground; }

    // The cell's text laid out for `width` pixels of `metrics`' font, cut with an ellipsis when
    // it does not fit. Kept until the text or the width changes, so that painting a row again
    // does not lay its texts out again.
    const QStaticText& Layout(int row, int column, const QFontMetrics& metrics, int width) const;

private:
    struct Cell {
        std::string bytes;
        QString text;  // shown
        mutable QStaticText layout;
        mutable int layoutWidth = -1;  // -1: not laid out since the text changed
    };
    bool IsCell(int row, int column) const;

    std::vector<QString> m_titles;
    std::vector<std::vector<Cell>> m_rows;  // each row holds one cell per column
    QColor m_cellBackground = Qt::white;
};

}  // namespace platform
