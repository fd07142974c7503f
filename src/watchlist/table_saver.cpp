/*
 * Writes the table to its list file, or deletes that file, on the calling thread.
 */
#include "watchlist/table_saver.h"

#include "files/file_io.h"
#include "watchlist/list_file.h"

namespace korvane {

void FileTableSaver::save(const WatchTable& table) {
    save_list_file(table, file_);
}

void FileTableSaver::remove() {
    remove_file(file_);
}

}  // namespace korvane
