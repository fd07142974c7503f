// The list file store: the owed copy first, then the save or removal, then the streak.
#include "watchlist/list_file_store.h"

#include <utility>

#include "files/file_backup.h"
#include "files/file_io.h"

namespace korvane {

ListFileStore::ListFileStore(std::filesystem::path file, std::function<DateTime()> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

ListFileLoad ListFileStore::load(WatchTable& table, EventPump& events) {
    ListFileLoad report = load_list_file(table, file_, events);
    if (!report.whole()) {
        std::lock_guard lock(mutex_);
        backup_owed_ = true;
    }
    return report;
}

template <class Change>
ListFileSave ListFileStore::change_file(Change change) {
    ListFileSave outcome;
    std::function<void(const ListFileSave&)> observer;
    {
        std::lock_guard lock(mutex_);
        if (backup_owed_) {
            const Backup backup = back_up_file(file_, clock_());
            outcome.result = backup.result;
            if (backup.result) {
                backup_owed_ = false;
                outcome.backup = backup.copy;
            }
        }
        if (outcome.result) outcome.result = change();
        outcome.opens_failure_streak = streak_.note(outcome.result);
        observer = observer_;
    }
    if (observer) observer(outcome);
    return outcome;
}

ListFileSave ListFileStore::save(const WatchTable& table) {
    // Read outside the lock: a table read from another thread may wait for the window's
    // thread, which may be waiting for this lock.
    return save_bytes(list_file_bytes(table));
}

ListFileSave ListFileStore::save_bytes(const Bytes& bytes) {
    return change_file([&] { return write_file_atomically(file_, bytes); });
}

ListFileSave ListFileStore::remove() {
    return change_file([&] { return remove_file(file_); });
}

bool ListFileStore::backup_owed() const {
    std::lock_guard lock(mutex_);
    return backup_owed_;
}

void ListFileStore::set_observer(std::function<void(const ListFileSave&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace korvane
