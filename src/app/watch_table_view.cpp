/*
 * Shows the watch table as a grid of whole rows. The constructor fixes selection, editing and row
 * heights. setModel sets the column widths again each time a model is given. A right press picks
 * the row under the pointer, or clears the selection on blank space, and goes no further. The
 * context menu event that follows then emits row_menu_requested at the pointer's screen position.
 */
#include "app/watch_table_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

#include "app/qt_watch_table.h"
#include "watchlist/watch_table.h"

namespace korvane {

WatchTableView::WatchTableView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(QtWatchTable::kIconSize, QtWatchTable::kIconSize));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
}

void WatchTableView::setModel(QAbstractItemModel* model) {
    // The widths are set after the base call, which gives the header the model's sections.
    QTableView::setModel(model);
    const auto& columns = watch_columns();
    for (int c = 0; c < kWatchColumnCount; ++c)
        setColumnWidth(c, columns[c].width);
}

void WatchTableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(event->position().toPoint());
        if (!at.isValid()) {
            // Blank space: no row is meant, so no row command may act on an old selection.
            selectionModel()->clearSelection();
        } else if (!selectionModel()->isRowSelected(at.row(), {})) {
            selectionModel()->setCurrentIndex(
                at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // The base class never sees a right press, so it cannot change the selection again.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void WatchTableView::contextMenuEvent(QContextMenuEvent* event) {
    emit row_menu_requested(event->globalPos());
    event->accept();
}

}  // namespace korvane
