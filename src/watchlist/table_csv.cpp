// Building and writing the table's CSV file.
#include "watchlist/table_csv.h"

#include "files/file_io.h"
#include "text/code_page.h"
#include "text/csv.h"

namespace korvane {

namespace {

Bytes header() {
    Bytes out(kUtf8Bom);
    CsvRecord header(out);
    for (const ColumnInfo& column : watch_columns())
        header.field(column.title);
    header.end();
    return out;
}

void append_row(Bytes& out, const WatchTable::CellViews& cells) {
    CsvRecord record(out);
    for (const std::string_view cell : cells)
        record.field(utf8_from_gbk(cell));
    record.end();
}

}  // namespace

Bytes table_csv(const WatchTable& table) {
    // The table is at most some hundred thousand rows: built in memory and written in one go.
    Bytes out = header();
    table.visit_rows([&](const WatchTable::CellViews& cells) { append_row(out, cells); });
    return out;
}

Bytes table_csv(const WatchTable& table, const std::vector<int>& rows) {
    // One visit keeps the rows one consistent state; each wanted row is encoded where it
    // stands in the table, then the records are joined in the order asked for.
    std::vector<int> wanted;
    for (const int row : rows) {
        if (row < 0) continue;
        if (static_cast<size_t>(row) >= wanted.size()) wanted.resize(row + 1, 0);
        ++wanted[row];
    }
    std::vector<Bytes> records(wanted.size());
    size_t at = 0;
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        if (at < wanted.size() && wanted[at] > 0) append_row(records[at], cells);
        ++at;
    });
    Bytes out = header();
    for (const int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < records.size()) out += records[row];
    }
    return out;
}

FileResult export_table_csv(const WatchTable& table, const std::filesystem::path& file) {
    return write_file_atomically(file, table_csv(table));
}

}  // namespace korvane
