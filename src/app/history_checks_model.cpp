// The history window's list of checks.
#include "app/history_checks_model.h"

#include <QColor>
#include <array>

#include "app/qt_text.h"
#include "app/row_colour_delegate.h"
#include "text/local_time.h"
#include "watchlist/row_states.h"
#include "watchlist/watch_table.h"

namespace korvane {
namespace {

// The watch table's columns the list shows, under the table's own titles.
constexpr std::array<int, 6> kColumns = {kColCheckTime,  kColSalesNow, kColSold,
                                         kColClaimedNow, kColRate,     kColState};

// Maps a watch table column to the record's text. The check time column never reaches here, since
// data answers it first, so among the listed columns the default branch serves only kColState.
const Text& cell_of(const HistoryRecord& r, int column) {
    switch (column) {
        case kColSalesNow:
            return r.sales_now;
        case kColSold:
            return r.sold;
        case kColClaimedNow:
            return r.claimed_now;
        case kColRate:
            return r.rate;
        default:
            return r.state;
    }
}

// A figure the check could not read again and kept from before.
bool kept_from_before(const HistoryRecord& r, int column) {
    // Sales and sold come from the item read and claimed from the coupon read; when that read
    // failed, the record repeats the earlier figure. The time and state columns are never greyed.
    switch (column) {
        case kColSalesNow:
        case kColSold:
            return r.item_failed;
        case kColClaimedNow:
            return r.coupon_failed;
        case kColRate:  // worked out from both
            return r.item_failed || r.coupon_failed;
        default:
            return false;
    }
}

}  // namespace

// A full reset rather than row inserts: views drop every index and query the row count again.
void HistoryChecksModel::set_records(std::vector<HistoryRecord> records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

// Row 0 is the newest check. With 5 records, row 0 reads records_[4] and row 4 reads records_[0].
// The row must lie between 0 and size − 1, which data checks first.
const HistoryRecord& HistoryChecksModel::record_at(int row) const {
    return records_[records_.size() - 1 - static_cast<size_t>(row)];
}

int HistoryChecksModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryChecksModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant HistoryChecksModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const HistoryRecord& r = record_at(index.row());
    // The view column is mapped to the table column: view column 1 is kColSalesNow, so titles and
    // cells follow the order of kColumns.
    const int column = kColumns[static_cast<size_t>(index.column())];
    if (role == Qt::DisplayRole) {
        if (column == kColCheckTime) {
            QString time = to_qstring(text_from_datetime(local_from_epoch(r.checked_at)));
            // A run of equal checks: when the last was (its hour only on the same day), and
            // how many.
            if (r.checks > 1) {
                // Both ends of the run are shown. Three equal checks from 9:05 to 14:30 on one day
                // read as the first time followed by ～14时30分（3次）. Across days, the last check's
                // full date and time is written instead.
                const DateTime first = local_from_epoch(r.checked_at);
                const DateTime last = local_from_epoch(r.last_at());
                const bool same_day =
                    first.year == last.year && first.month == last.month && first.day == last.day;
                time += QString::fromUtf8("～") +
                        (same_day ? QString::fromUtf8("%1时%2分").arg(last.hour).arg(last.minute)
                                  : to_qstring(text_from_datetime(last))) +
                        QString::fromUtf8("（%1次）").arg(r.checks);
            }
            return time;
        }
        return to_qstring(cell_of(r, column));
    }
    if (role == Qt::ForegroundRole) {
        // Grey takes precedence over the state colour, and a colour equal to kColourDefault is
        // left to the view's default.
        if (kept_from_before(r, column)) return QColor(Qt::gray);
        if (column == kColState) {
            const Colour colour = state_colour(row_state(r.state));
            if (colour != kColourDefault) return RowColourDelegate::to_qcolor(colour);
        }
    }
    return {};
}

QVariant HistoryChecksModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= columnCount()) return {};
    // Titles come from watch_columns by table column, so each header reads like the watch table's
    // own.
    return QString::fromUtf8(watch_columns()[static_cast<size_t>(kColumns[section])].title);
}

}  // namespace korvane
