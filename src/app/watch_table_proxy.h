// What the "检测表" view shows of the watch table: the rows that pass the search text and the
// state filter, in the table's own order or sorted by one column. The table itself, its
// order, the list file and every row index the rest of the program uses stay as they are;
// a view row is mapped to its table row wherever a command acts on the selection.
#pragma once

#include <QSortFilterProxyModel>
#include <optional>
#include <vector>

#include "watchlist/row_filter.h"

namespace korvane {

class QtWatchTable;

class WatchTableProxy final : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit WatchTableProxy(QtWatchTable& table, QObject* parent = nullptr);

    void set_search_text(const QString& text);
    void set_state_filter(StateFilter state);
    StateFilter state_filter() const { return filter_.state; }
    // Shows every row again.
    void clear_filter();

    // A click on a column's header: ascending, then descending, then the table's own order.
    // A click on another column starts it ascending.
    void cycle_sort(int column);

    bool filtered() const { return filter_.active(); }
    bool sorted() const { return sortColumn() >= 0; }

    // -1 when the row is not shown (or does not exist).
    int view_row(int table_row) const;
    int table_row(int view_row) const;

  signals:
    // The filter or the order changed.
    void view_changed();

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    void apply_filter(RowFilter filter);
    // The sort keys of the column the view is sorted by, one per table row: a sort compares
    // each row many times, and a key is read from its cell once. A number or time column's
    // keys follow every change; a text column's ranks are built again before the next sort.
    void build_keys(int column);
    void drop_keys();
    void refresh_keys();
    void update_keys(int first, int last);
    void keys_inserted(int first, int last);
    void keys_removed(int first, int last);
    void keys_changed(int first, int last, int first_column, int last_column);

    QtWatchTable& table_;
    RowFilter filter_;
    Text search_;           // GBK
    int keys_column_ = -1;  // -1: no keys
    bool keys_fresh_ = false;
    std::vector<std::optional<double>> keys_;
};

}  // namespace korvane
