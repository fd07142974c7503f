// Filtering and sorting the watch table's view on the table's own cells.
#include "app/watch_table_proxy.h"

#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "watchlist/row_order.h"

namespace korvane {

WatchTableProxy::WatchTableProxy(QtWatchTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table) {
    // Rows the monitor changes are sorted and filtered again as they change.
    setDynamicSortFilter(true);
    setSourceModel(&table_);
}

void WatchTableProxy::set_search_text(const QString& text) {
    search_ = to_text(text);
    apply_filter(make_row_filter(search_, filter_.state));
}

void WatchTableProxy::set_state_filter(StateFilter state) {
    apply_filter(make_row_filter(search_, state));
}

void WatchTableProxy::clear_filter() {
    search_.clear();
    apply_filter(RowFilter{});
}

void WatchTableProxy::apply_filter(RowFilter filter) {
    if (filter.words == filter_.words && filter.state == filter_.state) return;
    filter_ = std::move(filter);
    invalidateFilter();
    emit view_changed();
}

void WatchTableProxy::cycle_sort(int column) {
    if (column != sortColumn()) {
        sort(column, Qt::AscendingOrder);
    } else if (sortOrder() == Qt::AscendingOrder) {
        sort(column, Qt::DescendingOrder);
    } else {
        sort(-1);
    }
    emit view_changed();
}

int WatchTableProxy::view_row(int table_row) const {
    return mapFromSource(table_.index(table_row, 0)).row();
}

int WatchTableProxy::table_row(int view_row) const {
    return mapToSource(index(view_row, 0)).row();
}

bool WatchTableProxy::filterAcceptsRow(int source_row, const QModelIndex&) const {
    return !filter_.active() || row_matches(filter_, table_.cells(source_row));
}

bool WatchTableProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    return compare_cells(column_sort_kind(column), table_.cell_view(left.row(), column),
                         table_.cell_view(right.row(), column)) < 0;
}

}  // namespace korvane
