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

QColor ToColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

std::set<int> RowsOf(const QItemSelection& selection) {
    std::set<int> rows;
    for (const QItemSelectionRange& range : selection)
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
    return rows;
}

}  // namespace

void ListViewState::SetExtendedStyle(DWORD style) {
    extendedStyle = style;
    view->setShowGrid((extendedStyle & LVS_EX_GRIDLINES) != 0);
    // Rows are selected whole either way; without full-row select only the first cell is
    // highlighted on the original control, which is no difference worth copying.
}

// The selection is only drawn while the list has the focus, as without "show selection always".
void ListViewState::ApplyColours() {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, ToColor(bkColor));
    palette.setColor(QPalette::Text, ToColor(textColor));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, ToColor(textBkColor));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, ToColor(textColor));
    view->setPalette(palette);
    model->SetCellBackground(ToColor(textBkColor));
}

UINT ListViewState::StateOf(int row) const {
    UINT state = 0;
    if (view->selectionModel()->isRowSelected(row, QModelIndex()))
        state |= LVIS_SELECTED;
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && current.row() == row)
        state |= LVIS_FOCUSED;
    return state;
}

void ListViewState::SetState(int row, UINT state, UINT mask) {
    QItemSelectionModel* selection = view->selectionModel();
    auto applyRow = [&](int r) {
        const QModelIndex index = model->index(r, 0);
        if (mask & LVIS_SELECTED) {
            selection->select(index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                              : QItemSelectionModel::Deselect) |
                                         QItemSelectionModel::Rows);
        }
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    };
    if (row == -1) {
        for (int r = 0; r < model->rowCount(); ++r)
            applyRow(r);
    } else {
        applyRow(row);
    }
}

void ListViewState::ShowAtNextFrame() {
    if (frame->isActive())
        return;
    const qint64 since = lastShown.isValid() ? lastShown.elapsed() : kFrameMilliseconds;
    view->setUpdatesEnabled(false);
    frame->start(static_cast<int>(std::max<qint64>(0, kFrameMilliseconds - since)));
}

int ListViewState::Scaled(int width) const {
    return (width * baseUnitX + kOriginalBaseUnitX / 2) / kOriginalBaseUnitX;
}

std::unique_ptr<ListViewState> CreateListView(QWidget* parent, bool border, int baseUnitX,
                                              ItemChanged itemChanged) {
    auto state = std::make_unique<ListViewState>();
    ListViewState& list = *state;
    if (baseUnitX > 0)
        list.baseUnitX = baseUnitX;
    auto* view = new QTableView(parent);
    list.view = view;
    list.model = new ListModel(view);
    view->setModel(list.model);
    view->setItemDelegate(new ListCellPainter(*list.model, view));
    // Every row has the font's height: the view never measures a row's contents.
    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view->fontMetrics().height() + 4);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The headers look like buttons but a click on one does nothing: no sorting, and no column
    // selection (which the view would otherwise make of it).
    header->setSectionsClickable(true);
    view->setSortingEnabled(false);
    QObject::disconnect(header, SIGNAL(sectionPressed(int)), view, SLOT(selectColumn(int)));
    QObject::disconnect(header, SIGNAL(sectionEntered(int)), view, SLOT(_q_selectColumn(int)));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    // A right click in the list opens the dialog's menu, as one anywhere else in the window does.
    view->setContextMenuPolicy(Qt::DefaultContextMenu);
    view->setFrameShape(border ? QFrame::Box : QFrame::NoFrame);
    view->setFrameShadow(QFrame::Plain);
    view->setShowGrid(false);
    list.ApplyColours();

    list.frame = new QTimer(view);
    list.frame->setSingleShot(true);
    list.frame->setTimerType(Qt::PreciseTimer);
    QObject::connect(list.frame, &QTimer::timeout, view, [&list] {
        list.lastShown.start();
        list.view->setUpdatesEnabled(true);  // repaints the whole view
    });
    auto hold = [&list] { list.ShowAtNextFrame(); };
    QObject::connect(list.model, &QAbstractItemModel::rowsInserted, view, hold);
    QObject::connect(list.model, &QAbstractItemModel::rowsRemoved, view, hold);
    QObject::connect(list.model, &QAbstractItemModel::dataChanged, view, hold);

    // The view tells of selection and focus changes by rows and indexes; the owner hears of
    // each row whose state changed, with its state before and after.
    ListViewState* self = &list;
    QObject::connect(
        view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
        [self, itemChanged](const QItemSelection& selected, const QItemSelection& deselected) {
            const std::set<int> on = RowsOf(selected);
            const std::set<int> off = RowsOf(deselected);
            for (int row : off) {
                if (on.count(row))
                    continue;
                const UINT now = self->StateOf(row);
                itemChanged(row, now, now | LVIS_SELECTED);
            }
            for (int row : on) {
                if (off.count(row))
                    continue;
                const UINT now = self->StateOf(row);
                itemChanged(row, now, now & ~LVIS_SELECTED);
            }
        });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                     [self, itemChanged](const QModelIndex& current, const QModelIndex& previous) {
                         if (previous.isValid() && previous.row() < self->model->rowCount()) {
                             const UINT now = self->StateOf(previous.row());
                             itemChanged(previous.row(), now, now | LVIS_FOCUSED);
                         }
                         if (current.isValid()) {
                             const UINT now = self->StateOf(current.row());
                             itemChanged(current.row(), now, now & ~LVIS_FOCUSED);
                         }
                     });
    return state;
}

}  // namespace platform
