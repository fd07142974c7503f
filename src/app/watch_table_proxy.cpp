// Filtering and sorting the watch table's view on the table's own cells.
#include "app/watch_table_proxy.h"

#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "watchlist/row_order.h"

namespace korvane {

WatchTableProxy::WatchTableProxy(QtWatchTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table) {
    // The keys follow the table before the proxy itself reacts to a change (slots run in the
    // order they were connected), so a re-sort never sees a stale key.
    connect(&table_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { keys_inserted(first, last); });
    connect(&table_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { keys_removed(first, last); });
    connect(&table_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                keys_changed(from.row(), to.row(), from.column(), to.column());
            });
    connect(&table_, &QAbstractItemModel::modelReset, this, [this] {
        if (keys_column_ >= 0) build_keys(keys_column_);
    });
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
    refresh_keys();
    // The view is rebuilt in one step: letting the proxy insert and remove the rows that came
    // and went, range by range, costs seconds at 100,000 rows.
    invalidate();
    emit view_changed();
}

void WatchTableProxy::cycle_sort(int column) {
    if (column != sortColumn()) {
        build_keys(column);
        sort(column, Qt::AscendingOrder);
    } else if (sortOrder() == Qt::AscendingOrder) {
        refresh_keys();
        sort(column, Qt::DescendingOrder);
    } else {
        sort(-1);
        drop_keys();
    }
    emit view_changed();
}

void WatchTableProxy::build_keys(int column) {
    keys_column_ = column;
    const int rows = table_.rowCount();
    keys_.assign(rows, std::nullopt);
    const SortKind kind = column_sort_kind(column);
    if (kind != SortKind::text) {
        for (int r = 0; r < rows; ++r)
            keys_[r] = sort_key(kind, table_.cell_view(r, column));
        keys_fresh_ = true;
        return;
    }
    // Text: each row's rank in the column's order, equal texts equal ranks. Sorting the
    // texts once here costs a fraction of what the proxy's own comparisons of them would.
    // The texts are copied side by side and led by their first eight bytes as a number, so
    // most comparisons stay in memory the sort has at hand.
    struct Entry {
        uint64_t lead;
        uint32_t at;
        uint32_t size;
        int row;
    };
    std::string texts;
    std::vector<Entry> entries(rows);
    for (int r = 0; r < rows; ++r) {
        const std::string_view cell = table_.cell_view(r, column);
        uint64_t lead = 0;
        for (size_t i = 0; i < 8; ++i)
            lead = lead << 8 | (i < cell.size() ? static_cast<unsigned char>(cell[i]) : 0);
        entries[r] = {lead, static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(cell.size()),
                      r};
        texts += cell;
    }
    const auto text_of = [&texts](const Entry& e) {
        return std::string_view(texts).substr(e.at, e.size);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.lead != b.lead) return a.lead < b.lead;
        return text_of(a) < text_of(b);
    });
    int rank = 0;
    for (int i = 0; i < rows; ++i) {
        if (i > 0 && text_of(entries[i]) != text_of(entries[i - 1])) ++rank;
        keys_[entries[i].row] = rank;
    }
    keys_fresh_ = true;
}

void WatchTableProxy::drop_keys() {
    keys_column_ = -1;
    keys_fresh_ = false;
    keys_.clear();
    keys_.shrink_to_fit();
}

void WatchTableProxy::refresh_keys() {
    if (keys_column_ >= 0 && !keys_fresh_) build_keys(keys_column_);
}

void WatchTableProxy::update_keys(int first, int last) {
    // A text's rank cannot be known without the others: the ranks wait for the next full
    // sort, and until then the cells are compared as they are.
    const SortKind kind = column_sort_kind(keys_column_);
    if (kind == SortKind::text) {
        keys_fresh_ = false;
        return;
    }
    for (int r = first; r <= last; ++r)
        keys_[r] = sort_key(kind, table_.cell_view(r, keys_column_));
}

void WatchTableProxy::keys_inserted(int first, int last) {
    if (keys_column_ < 0) return;
    keys_.insert(keys_.begin() + first, last - first + 1, std::nullopt);
    update_keys(first, last);
}

void WatchTableProxy::keys_removed(int first, int last) {
    if (keys_column_ < 0) return;
    keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
}

void WatchTableProxy::keys_changed(int first, int last, int first_column, int last_column) {
    if (keys_column_ < first_column || keys_column_ > last_column) return;
    update_keys(first, last);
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
    const auto known = [this](int row) { return row >= 0 && row < static_cast<int>(keys_.size()); };
    if (column == keys_column_ && keys_fresh_ && known(left.row()) && known(right.row())) {
        return compare_sort_keys(keys_[left.row()], keys_[right.row()]) < 0;
    }
    return compare_cells(column_sort_kind(column), table_.cell_view(left.row(), column),
                         table_.cell_view(right.row(), column)) < 0;
}

}  // namespace korvane
