// The table and history exports of the command line.
#include "cli/cli_exports.h"

#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "cli/cli_run.h"
#include "files/file_failure_text.h"
#include "history/history_csv.h"
#include "history/history_record.h"
#include "text/code_page.h"
#include "watchlist/table_csv.h"

namespace korvane {

// No lock is taken: the list file is only read, so this runs beside a writer.
int run_export_table(const CliOptions& options, const std::filesystem::path& data_dir,
                     std::ostream& out, std::ostream& err) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;
    MemoryWatchTable table;
    ListFileStore store(data_dir / kListFileName);
    const TableLoad loaded = load_table(store, table, messages);
    // An unreadable file exports nothing; a partial one still goes on.
    if (loaded == TableLoad::unreadable) return kExitUsage;
    const FileResult written = export_table_csv(table, options.export_file);
    // A failed write stops before the count line, so standard output never claims rows that are
    // not in the file.
    if (!written) {
        messages.line_gbk(file_failure_text(written));
        return kExitFailed;
    }
    // Failing to write this line to standard output also makes the run fail.
    const bool told = write_output(
        out, "已把 " + std::to_string(table.row_count()) + " 行写入 " + options.export_file + "\n",
        messages);
    // A partial list is exported as far as it was read, and said to be partial.
    return told && loaded == TableLoad::whole ? kExitOk : kExitFailed;
}

int run_export_history(const CliOptions& options, const std::filesystem::path& data_dir,
                       std::ostream& out, std::ostream& err) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;
    // The command-line text is UTF-8 and history holds GBK text, so the product is converted; with
    // no product given, no filter is passed.
    std::optional<Text> product;
    if (options.product) product = gbk_from_utf8(*options.product);
    const HistoryExport result =
        export_history_csv(history_file_path(data_dir), options.export_file, product);
    if (!result.ok) {
        messages.line_gbk(result.error);
        return kExitFailed;
    }
    // The count is the number of records the export reports writing, not the history file's total.
    return write_output(out,
                        "已把 " + std::to_string(result.records) + " 条检测记录写入 " +
                            options.export_file + "\n",
                        messages)
               ? kExitOk
               : kExitFailed;
}

}  // namespace korvane
