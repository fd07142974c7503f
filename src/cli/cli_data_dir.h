// What every command needs from the data directory before it starts: the directory itself,
// the one-writer lock when it writes, and the list file loaded into a table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_log.h"
#include "files/data_dir_choice.h"
#include "files/data_dir_lock.h"
#include "watchlist/list_file_store.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {

// The directory a command runs on (files/data_dir_choice.h), the user's folder made when it is
// the one; nullopt (and one message) when there is none or it cannot be made.
std::optional<std::filesystem::path> cli_data_dir(const DataDirChoice& choice, LineLog& messages);

// False (and one message) when the directory is missing or not a directory.
bool check_data_dir(const std::filesystem::path& dir, LineLog& messages);

// The lock for a command that writes into the directory; not held (and one message) when
// another process holds it or it cannot be taken. Once held, the temporary files of saves
// that dead processes left beside the settings and list files are removed.
DataDirLock lock_data_dir(const std::filesystem::path& dir, LineLog& messages);

enum class TableLoad {
    unreadable,  // the file is there but cannot be read: nothing may run on it
    whole,       // every row (or no file)
    partial,     // the rows it could take; the run goes on and ends with a failure status
};

// Loads the list file into the table through the store; one message unless the load is whole.
TableLoad load_table(ListFileStore& store, MemoryWatchTable& table, LineLog& messages);

}  // namespace korvane
