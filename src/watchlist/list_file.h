// The list file: columns 1 to 13 of every row, rewritten whole after each add, delete and
// move, read once at start-up. GBK bytes, no header, no escaping:
//   "{Vek}" col1 "-QXT分割-{Vek}" col2 ... "-QXT分割-{Vek}" col13 "=QXT分割="   per row.
// Byte-compatible with files written by earlier versions of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "files/file_io.h"
#include "host/event_pump.h"
#include "watchlist/watch_table.h"

namespace korvane {

constexpr const char* kListFileName = "data2.db";

// What a load took from the file and what it could not: anything here but rows means a save
// of the loaded table would not give the file's bytes back.
struct ListFileLoad {
    std::filesystem::path file;
    FileState state = FileState::absent;
    FileResult failure;             // when unreadable: opening failed, or reading stopped part-way
    uint64_t size = 0;              // the file's size
    uint64_t taken = 0;             // bytes read
    int rows = 0;                   // rows appended
    int records_skipped = 0;        // records of fewer than 13 fields: not loaded
    int records_altered = 0;        // loaded, but not as written: fields after the 13th dropped,
                                    // or field prefixes inside a cell or in another letter case
    int64_t zero_byte_at = -1;      // offset of a zero byte that ended the text, or -1
    uint64_t bytes_after_zero = 0;  // bytes from that zero byte to the end of the file, ignored

    // True when everything the file held is in the table (or there was no file).
    bool whole() const {
        return state != FileState::unreadable && records_skipped == 0 && records_altered == 0 &&
               zero_byte_at < 0;
    }
};

// The file's bytes for the table's current rows.
Bytes list_file_bytes(const WatchTable& table);

// Rows of a list file text: every well-formed record (13 fields or more) with column 0 set to
// its 1-based place among all records, so a skipped record leaves a gap in the numbering.
// `report`, when given, counts the records skipped and altered.
std::vector<WatchEntry> parse_list_file(const Text& text, ListFileLoad* report = nullptr);

// Rewrites the file atomically; a failed write leaves the old file whole. The window saves
// through ListFileStore, which also keeps what a partial load could not take.
FileResult save_list_file(const WatchTable& table, const std::filesystem::path& file);

// Appends one row per well-formed record and reports what it could not take. The file is read
// in pieces and cut into rows as it comes, so only one piece and the rows are held; pending
// events run between batches of rows so a long file does not freeze the window.
ListFileLoad load_list_file(WatchTable& table, const std::filesystem::path& file,
                            EventPump& events);

}  // namespace korvane
