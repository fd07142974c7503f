// The watch table exported as a CSV file: UTF-8 with a byte-order mark, the fourteen column
// titles as the header, then every row as the table shows it.
#pragma once

#include <filesystem>
#include <vector>

#include "files/file_result.h"

#include "text/text.h"
#include "watchlist/watch_table.h"

namespace korvane {

// The file's bytes. The rows are one consistent state of the table (read in one step).
Bytes table_csv(const WatchTable& table);
// Only the rows `rows` (table indexes) in that order: the table as a sorted or filtered view
// shows it. An index that does not exist is left out.
Bytes table_csv(const WatchTable& table, const std::vector<int>& rows);
// Written whole or not at all: the file is replaced atomically. False when it cannot be.
FileResult export_table_csv(const WatchTable& table, const std::filesystem::path& file);

}  // namespace korvane
