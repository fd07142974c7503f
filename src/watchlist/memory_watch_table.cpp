/*
 * Keeps the watch table's rows in a vector behind one recursive lock, each row holding its entry,
 * an image and stale figures, beside the index of the selected row. Every operation takes the
 * lock, so a step passed to run_atomically can call the other operations without deadlock. Setters
 * ignore a row index out of range, and getters give an empty value or -1 for one. Inserts and
 * deletes shift the selection so that it stays on the same row.
 */
#include "watchlist/memory_watch_table.h"

namespace korvane {

int MemoryWatchTable::row_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(rows_.size());
}

int MemoryWatchTable::insert_row(int index) {
    std::lock_guard lock(mutex_);
    const int size = static_cast<int>(rows_.size());
    // An index out of range, the default -1 included, appends: with 3 rows, an index of 7 becomes
    // 3.
    if (index < 0 || index > size) index = size;
    rows_.insert(rows_.begin() + index, Row{});
    // A selection keeps pointing at the same row, as a list control's does.
    if (selected_ >= index) ++selected_;
    return index;
}

void MemoryWatchTable::set_cell(int row, int column, const Text& text) {
    std::lock_guard lock(mutex_);
    if (!valid(row) || column < 0 || column >= kWatchColumnCount) return;
    rows_[row].entry.cells[column] = text;
}

Text MemoryWatchTable::get_cell(int row, int column) const {
    std::lock_guard lock(mutex_);
    if (!valid(row) || column < 0 || column >= kWatchColumnCount) return {};
    return rows_[row].entry.cells[column];
}

void MemoryWatchTable::set_row_image(int row, int image) {
    std::lock_guard lock(mutex_);
    if (valid(row)) rows_[row].image = image;
}

void MemoryWatchTable::delete_row(int row) {
    std::lock_guard lock(mutex_);
    if (!valid(row)) return;
    rows_.erase(rows_.begin() + row);
    // Deleting the selected row clears the selection; deleting a row above it moves it up by one,
    // so with row 4 selected, deleting row 1 leaves row 3 selected.
    if (selected_ == row) {
        selected_ = -1;
    } else if (selected_ > row) {
        --selected_;
    }
}

void MemoryWatchTable::delete_all_rows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
    selected_ = -1;
}

int MemoryWatchTable::current_selection() const {
    std::lock_guard lock(mutex_);
    return selected_;
}

void MemoryWatchTable::set_stale_figures(int row, const StaleFigures& stale) {
    std::lock_guard lock(mutex_);
    if (valid(row)) rows_[row].stale = stale;
}

StaleFigures MemoryWatchTable::stale_figures(int row) const {
    std::lock_guard lock(mutex_);
    return valid(row) ? rows_[row].stale : StaleFigures{};
}

void MemoryWatchTable::append_rows(std::vector<WatchEntry> rows) {
    std::lock_guard lock(mutex_);
    rows_.reserve(rows_.size() + rows.size());
    for (WatchEntry& entry : rows)
        rows_.push_back(Row{std::move(entry), 0, {}});
}

void MemoryWatchTable::visit_rows(const std::function<void(const CellViews&)>& visit) const {
    std::lock_guard lock(mutex_);
    // The same views are refilled for each row, and visit runs while the lock is held for every
    // row.
    CellViews views;
    for (const Row& row : rows_) {
        for (int c = 0; c < kWatchColumnCount; ++c)
            views[c] = row.entry.cells[c];
        visit(views);
    }
}

void MemoryWatchTable::run_atomically(const std::function<void()>& step) {
    std::lock_guard lock(mutex_);
    step();
}

void MemoryWatchTable::select_row(int row) {
    std::lock_guard lock(mutex_);
    // Any invalid row, -1 included, clears the selection.
    selected_ = valid(row) ? row : -1;
}

int MemoryWatchTable::row_image(int row) const {
    std::lock_guard lock(mutex_);
    return valid(row) ? rows_[row].image : -1;
}

WatchEntry MemoryWatchTable::entry(int row) const {
    std::lock_guard lock(mutex_);
    return valid(row) ? rows_[row].entry : WatchEntry{};
}

}  // namespace korvane
