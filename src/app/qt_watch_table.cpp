/*
 * Stores the watch rows as packed strings and serves them both to Qt views, through the model
 * methods, and to other code, through the WatchTable methods. The WatchTable methods that read or
 * change rows wrap their work in on_owner_thread, which runs it directly on the model's thread or
 * hands it there through call_on. Row changes and their begin/end or dataChanged notices therefore
 * happen on the thread the views paint from. The model methods and cell_view/cells read rows_
 * without that hop, so they are for the owner thread only. Each Row keeps its cells in one string,
 * with the end offset of each column.
 */
#include "app/qt_watch_table.h"

#include <QAbstractProxyModel>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <type_traits>

#include "app/background_job.h"
#include "app/qt_text.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// The row icon: a small price tag.
QIcon make_row_icon() {
    // Draws a tag-shaped pentagon with a white hole; the fixed points run up to 22, inside the
    // 26-pixel icon.
    const int s = QtWatchTable::kIconSize;
    QPixmap pixmap(s, s);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x30, 0x20), 1.5));
    p.setBrush(QColor(0xF2, 0x6B, 0x3A));
    const QPointF tag[] = {{3, 13}, {11, 5}, {22, 5}, {22, 21}, {11, 21}};
    p.drawPolygon(tag, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17.5, 13), 2.2, 2.2);
    return QIcon(pixmap);
}

}  // namespace

QtWatchTable::Row::Row(const WatchEntry& entry) {
    // Sums the cell sizes first so data_ is allocated once; ends_[c] then holds the offset just
    // past column c, e.g. cells "ab", "", "c" give ends 2, 2, 3.
    size_t size = 0;
    for (const Text& cell : entry.cells)
        size += cell.size();
    data_.reserve(size);
    for (int c = 0; c < kWatchColumnCount; ++c) {
        data_ += entry.cells[c];
        ends_[c] = static_cast<uint32_t>(data_.size());
    }
}

std::string_view QtWatchTable::Row::cell(int column) const {
    // Column c runs from the previous column's end (0 for the first) to its own end; the column
    // number is not checked here, callers check it.
    const uint32_t begin = column == 0 ? 0 : ends_[column - 1];
    return std::string_view(data_).substr(begin, ends_[column] - begin);
}

void QtWatchTable::Row::set_cell(int column, std::string_view text) {
    const uint32_t begin = column == 0 ? 0 : ends_[column - 1];
    const uint32_t old_size = ends_[column] - begin;
    data_.replace(begin, old_size, text);
    // Every end from this column on moves by the size difference: with ends 2, 2, 3, replacing
    // "ab" in column 0 by "xyz" gives delta +1 and ends 3, 3, 4.
    const auto delta = static_cast<int64_t>(text.size()) - old_size;
    for (int c = column; c < kWatchColumnCount; ++c) {
        ends_[c] = static_cast<uint32_t>(ends_[c] + delta);
    }
}

QtWatchTable::QtWatchTable(QObject* parent)
    : QAbstractTableModel(parent), row_icon_(make_row_icon()) {}

template <class F>
auto QtWatchTable::on_owner_thread(F f) const {
    using R = std::invoke_result_t<F>;
    // On the owner thread f runs inline, which also lets run_atomically's step call the other
    // methods without a second hop.
    if (QThread::currentThread() == thread()) return f();
    // The hop needs the object as non-const, also for const readers such as row_count.
    auto* self = const_cast<QtWatchTable*>(this);
    if constexpr (std::is_void_v<R>) {
        call_on(self, f);
    } else {
        // A non-void result is default-constructed, then filled by the call on the owner thread
        // before it is returned.
        R result{};
        call_on(self, [&] { result = f(); });
        return result;
    }
}

void QtWatchTable::set_selection_model(QItemSelectionModel* selection,
                                       const QAbstractProxyModel* view_model) {
    selection_ = selection;
    view_model_ = view_model;
}

std::string_view QtWatchTable::cell_view(int row, int column) const {
    // No owner-thread hop here; the view stays valid only until the row next changes.
    if (!valid(row) || column < 0 || column >= kWatchColumnCount) return {};
    return rows_[row].cell(column);
}

WatchTable::CellViews QtWatchTable::cells(int row) const {
    CellViews views;
    if (!valid(row)) return views;
    for (int c = 0; c < kWatchColumnCount; ++c)
        views[c] = rows_[row].cell(c);
    return views;
}

int QtWatchTable::row_count() const {
    return on_owner_thread([this] { return static_cast<int>(rows_.size()); });
}

int QtWatchTable::insert_row(int index) {
    return on_owner_thread([this, index] {
        const int size = static_cast<int>(rows_.size());
        // An index out of range, the default -1 included, appends at the end; the row actually
        // used is returned.
        const int at = (index < 0 || index > size) ? size : index;
        beginInsertRows({}, at, at);
        // The new row has empty cells (all ends 0) and image -1, so data() shows no icon for it
        // until set_row_image sets 0.
        rows_.insert(rows_.begin() + at, Row{});
        endInsertRows();
        return at;
    });
}

void QtWatchTable::set_cell(int row, int column, const Text& text) {
    on_owner_thread([this, row, column, &text] {
        if (!valid(row) || column < 0 || column >= kWatchColumnCount) return;
        Row& r = rows_[row];
        // Writing the text a cell already holds emits nothing, so repeated updates cause no
        // repaint.
        if (r.cell(column) == text) return;
        r.set_cell(column, text);
        // A state change refreshes every role of every cell in the row, because kRowStateRole is
        // answered for each column.
        if (column == kColState) {
            // The state colours the whole row.
            emit dataChanged(index(row, 0), index(row, kWatchColumnCount - 1));
        } else {
            const QModelIndex at = index(row, column);
            emit dataChanged(at, at, {Qt::DisplayRole});
        }
    });
}

Text QtWatchTable::get_cell(int row, int column) const {
    return on_owner_thread([this, row, column] {
        if (!valid(row) || column < 0 || column >= kWatchColumnCount) return Text{};
        return Text(rows_[row].cell(column));
    });
}

void QtWatchTable::set_row_image(int row, int image) {
    on_owner_thread([this, row, image] {
        if (!valid(row)) return;
        // Only image 0 shows the tag icon (see data()); any other value shows none.
        rows_[row].image = image;
        const QModelIndex at = index(row, kColNumber);
        emit dataChanged(at, at, {Qt::DecorationRole});
    });
}

void QtWatchTable::delete_row(int row) {
    on_owner_thread([this, row] {
        if (!valid(row)) return;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    });
}

void QtWatchTable::delete_all_rows() {
    on_owner_thread([this] {
        // A model reset instead of one removal per row; shrink_to_fit hands back the vector's
        // memory after a large table.
        beginResetModel();
        rows_.clear();
        rows_.shrink_to_fit();
        endResetModel();
    });
}

int QtWatchTable::current_selection() const {
    return on_owner_thread([this] {
        if (!selection_) return -1;
        // The first selected row as the view shows it, as a row of the table.
        QModelIndex first;
        // Picks the lowest row number among the selected rows, not the first one returned.
        for (const QModelIndex& i : selection_->selectedRows()) {
            if (!first.isValid() || i.row() < first.row()) first = i;
        }
        if (!first.isValid()) return -1;
        // A proxy index is mapped back to the table; an index of any other model, or one that maps
        // to nothing, gives -1.
        if (view_model_ && first.model() == view_model_) first = view_model_->mapToSource(first);
        return first.isValid() && first.model() == this ? first.row() : -1;
    });
}

void QtWatchTable::set_stale_figures(int row, const StaleFigures& stale) {
    on_owner_thread([this, row, &stale] {
        if (!valid(row)) return;
        Row& r = rows_[row];
        // A null pointer compares as an all-fresh StaleFigures; an unchanged value emits nothing.
        if ((r.stale ? *r.stale : StaleFigures{}) == stale) return;
        // Only a value whose any() is true keeps an allocation, so clearing every stale flag frees
        // it.
        r.stale = stale.any() ? std::make_unique<StaleFigures>(stale) : nullptr;
        emit dataChanged(index(row, kColSalesNow), index(row, kColRate),
                         {kStaleRole, Qt::ToolTipRole});
    });
}

StaleFigures QtWatchTable::stale_figures(int row) const {
    return on_owner_thread([this, row] {
        return valid(row) && rows_[row].stale ? *rows_[row].stale : StaleFigures{};
    });
}

void QtWatchTable::append_rows(std::vector<WatchEntry> rows) {
    // An empty batch returns before beginInsertRows, which would otherwise be given a last row one
    // below the first.
    if (rows.empty()) return;
    // Rows are packed before the owner thread is asked, so a call from another thread holds
    // it up for the insertion only.
    std::vector<Row> packed;
    packed.reserve(rows.size());
    for (const WatchEntry& entry : rows) {
        packed.emplace_back(entry);
        // Appended rows get image 0 and so show the tag icon, unlike insert_row's rows, which
        // start at -1.
        packed.back().image = 0;
    }
    // `rows` is taken by value; clearing it frees the entries before the hop, since the packed
    // rows now hold the text.
    rows.clear();
    on_owner_thread([this, &packed] {
        const int first = static_cast<int>(rows_.size());
        // One insertion notice for the whole batch: appending 3 rows to a table of 10 reports rows
        // 10 to 12.
        beginInsertRows({}, first, first + static_cast<int>(packed.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(packed.begin()),
                     std::make_move_iterator(packed.end()));
        endInsertRows();
    });
}

void QtWatchTable::visit_rows(const std::function<void(const CellViews&)>& visit) const {
    on_owner_thread([this, &visit] {
        // One CellViews serves every row; its views are valid only during that row's visit call.
        CellViews views;
        for (const Row& row : rows_) {
            for (int c = 0; c < kWatchColumnCount; ++c)
                views[c] = row.cell(c);
            visit(views);
        }
    });
}

void QtWatchTable::run_atomically(const std::function<void()>& step) {
    // On the owner thread the step's own operations run directly, so nothing can come between.
    on_owner_thread([&step] { step(); });
}

// A flat table: only the invisible root has rows and columns.
int QtWatchTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QtWatchTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kWatchColumnCount;
}

QVariant QtWatchTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row())) return {};
    const Row& row = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return to_qstring(row.cell(index.column()));
        case Qt::ToolTipRole:
            // For a stale figure the tooltip puts the StaleFigures tip on a second line, below the
            // cell's text.
            if (row.stale && row.stale->covers(index.column())) {
                return to_qstring(row.cell(index.column())) + QLatin1Char('\n') +
                       to_qstring(row.stale->tip(index.column()));
            }
            return to_qstring(row.cell(index.column()));
        case kStaleRole:
            return row.stale && row.stale->covers(index.column());
        case Qt::DecorationRole:
            if (index.column() == kColNumber && row.image == 0) return row_icon_;
            return {};
        case kRowStateRole:
            // The colour role comes from the state column's text through row_state, whichever
            // column is asked.
            return static_cast<int>(row_state(row.cell(kColState)));
        default:
            return {};
    }
}

QVariant QtWatchTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= kWatchColumnCount) return {};
    return QString::fromUtf8(watch_columns()[section].title);
}

}  // namespace korvane
