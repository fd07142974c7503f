// The list file of one data folder over a session: its load, the saves of the table, and the
// copy of the old file a partial load owes before anything replaces it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "files/failure_streak.h"
#include "files/file_result.h"
#include "host/event_pump.h"
#include "watchlist/list_file.h"
#include "watchlist/watch_table.h"

namespace korvane {

struct ListFileSave {
    FileResult result;
    // The copy of the old file this save made before replacing it (once per partial load):
    // the time to tell the user where it is. Empty otherwise.
    std::filesystem::path backup;
    // A failure after a success (or the first failure of the session): the time for the one
    // message of this streak of failures. Later failures of the streak leave it false.
    bool opens_failure_streak = false;
};

class ListFileStore {
  public:
    // `clock` gives the local time that names a backup copy.
    explicit ListFileStore(std::filesystem::path file, std::function<DateTime()> clock = now_local);

    const std::filesystem::path& file() const { return file_; }

    // Loads the file into the table (see load_list_file). When the load could not take the
    // whole file, the next save or removal first keeps the file as it is then beside it
    // (back_up_file); nothing replaces or removes the file before that copy exists.
    ListFileLoad load(WatchTable& table, EventPump& events);

    // Rewrites the file from the table, making the copy first when one is owed. A copy that
    // cannot be made refuses the save (result step backup), leaving the file as it is; the
    // next save tries the copy again. A failed save leaves the old file whole. Saves from
    // several threads each write a whole file, in the order they take the lock; call from
    // the table's own thread when the order matters.
    ListFileSave save(const WatchTable& table);
    // The same with the table's bytes taken beforehand (list_file_bytes), for a saver that
    // takes them on the table's thread and writes them on its own.
    ListFileSave save_bytes(const Bytes& bytes);
    // Deletes the file (the table was cleared), after the same copy.
    ListFileSave remove();

    bool backup_owed() const;

    // Called after every save and removal with its outcome, on the thread that made it, after
    // the store has let go of its lock (the observer may call the store).
    void set_observer(std::function<void(const ListFileSave&)> observer);

  private:
    template <class Change>
    ListFileSave change_file(Change change);

    const std::filesystem::path file_;
    const std::function<DateTime()> clock_;
    mutable std::mutex mutex_;
    bool backup_owed_ = false;
    FailureStreak streak_;
    std::function<void(const ListFileSave&)> observer_;
};

}  // namespace korvane
