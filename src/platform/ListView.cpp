#include "ListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>

#include <algorithm>
#include <set>

#include "ListCellPainter.h"

namespace platform {

namespace {

// Threads stream rows into the list one cell at a time while a pass runs; painting after each
// turn of the event loop would spend the GUI thread on half-filled rows. Only the list holds its
// paints back: the window itself always paints (a top-level window held back misses exposes).
constexpr int kFrameMilliseconds = 16;

std::set<int> RowsOf(const QItemSelection& selection) {
    std::set<int> rows;
    for (const QItemSelectionRange& range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
    return rows;
}

}  // namespace

ListView::ListView(QWidget* parent, bool border, int baseUnitX, std::function<void()> itemChanged)
    : QTableView(parent),
      baseUnitX(baseUnitX > 0 ? baseUnitX : kOriginalBaseUnitX),
      m_model(new ListModel(this)) {
    setModel(m_model);
    setItemDelegate(new ListCellPainter(*m_model, this));
    // Every row has the font's height: the view never measures a row's contents.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The headers look like buttons but a click on one does nothing: no sorting, and no column
    // selection (which the view would otherwise make of it).
    header->setSectionsClickable(true);
    setSortingEnabled(false);
    QObject::disconnect(header, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    QObject::disconnect(header, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // A right click in the list opens the dialog's menu, as one anywhere else in the window does.
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setShowGrid(false);
    SetColour(Colour::Background, RGB(255, 255, 255));
    SetColour(Colour::Text, RGB(0, 0, 0));
    SetColour(Colour::TextBackground, RGB(255, 255, 255));

    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_frame, &QTimer::timeout, this, [this] {
        m_lastShown.start();
        setUpdatesEnabled(true);  // repaints the whole view
    });
    auto hold = [this] { ShowAtNextFrame(); };
    QObject::connect(m_model, &QAbstractItemModel::rowsInserted, this, hold);
    QObject::connect(m_model, &QAbstractItemModel::rowsRemoved, this, hold);
    QObject::connect(m_model, &QAbstractItemModel::dataChanged, this, hold);

    // The view tells of selection and focus changes by rows and indexes; the owner hears once of
    // each row whose state changed.
    QObject::connect(
        selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [itemChanged](const QItemSelection& selected, const QItemSelection& deselected) {
            const std::set<int> on = RowsOf(selected);
            const std::set<int> off = RowsOf(deselected);
            for (const std::set<int>* rows : {&off, &on})
                for (int row : *rows)
                    if (!(rows == &off ? on : off).count(row))
                        itemChanged();
        });
    QObject::connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     [this, itemChanged](const QModelIndex& current, const QModelIndex& previous) {
                         if (previous.isValid() && previous.row() < m_model->rowCount())
                             itemChanged();
                         if (current.isValid())
                             itemChanged();
                     });
}

// The selection is only drawn while the list has the focus, as without "show selection always".
void ListView::SetColour(Colour which, COLORREF colour) {
    const QColor shown(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    QPalette colours = palette();
    switch (which) {
        case Colour::Background:
            colours.setColor(QPalette::Base, shown);
            break;
        case Colour::Text:
            colours.setColor(QPalette::Text, shown);
            colours.setColor(QPalette::Inactive, QPalette::HighlightedText, shown);
            break;
        case Colour::TextBackground:
            colours.setColor(QPalette::Inactive, QPalette::Highlight, shown);
            m_model->SetCellBackground(shown);
            break;
    }
    setPalette(colours);
}

void ListView::ShowAtNextFrame() {
    if (m_frame.isActive())
        return;
    const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : kFrameMilliseconds;
    setUpdatesEnabled(false);
    m_frame.start(static_cast<int>(std::max<qint64>(0, kFrameMilliseconds - since)));
}

int ListView::Scaled(int width) const {
    return (width * baseUnitX + kOriginalBaseUnitX / 2) / kOriginalBaseUnitX;
}

}  // namespace platform
