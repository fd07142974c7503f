// Building and writing the table's CSV file.
#include "history/table_csv.h"

#include "files/file_io.h"
#include "history/csv.h"
#include "text/code_page.h"

namespace korvane {

Bytes table_csv(const WatchTable& table) {
    // The table is at most some hundred thousand rows: built in memory and written in one go.
    Bytes out(kUtf8Bom);
    CsvRecord header(out);
    for (const ColumnInfo& column : watch_columns())
        header.field(column.title);
    header.end();
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        CsvRecord record(out);
        for (const std::string_view cell : cells)
            record.field(utf8_from_gbk(cell));
        record.end();
    });
    return out;
}

FileResult export_table_csv(const WatchTable& table, const std::filesystem::path& file) {
    return write_file_atomically(file, table_csv(table));
}

}  // namespace korvane
