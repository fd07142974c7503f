// One pass of the monitor's own loop on this thread, ended after the last row, with the
// session recording history and raising alerts, the list file saved as a pass saves it.
#include "cli/check_once.h"

#include <mutex>
#include <string>
#include <vector>

#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "cli/cli_monitor.h"
#include "cli/row_output.h"
#include "cli/stop_signals.h"
#include "files/file_failure_text.h"
#include "watchlist/list_file_messages.h"
#include "watchlist/table_csv.h"

namespace korvane {

int run_check_once(const CliOptions& options, const std::filesystem::path& data_dir,
                   std::ostream& out, std::ostream& err, const CliEnvironment& env) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;

    MonitorRun run;
    // Before any thread starts; a signal ends the pass where it is, and what was checked is
    // still saved and recorded.
    StopSignals signals([&run] { run.stop(); });

    const DataDirLock lock = lock_data_dir(data_dir, messages);
    if (!lock.held()) return kExitUsage;
    MemoryWatchTable table;
    ListFileStore store(data_dir / kListFileName);
    const TableLoad loaded = load_table(store, table, messages);
    if (loaded == TableLoad::unreadable) return kExitUsage;

    // Notices and alerts are messages beside the rows printed.
    const std::unique_ptr<CheckSession> session =
        open_logged_session(data_dir, messages, "", messages);

    const int rows = table.row_count();
    std::vector<CheckedRow> checked(static_cast<size_t>(rows));
    int checked_count = 0;
    int failed_count = 0;
    ListFileSave saved;

    MonitorSetup setup = cli_monitor_setup(table, env);
    setup.row_pause_ms = options.no_pause ? 0 : 1000;
    setup.on_row_result = [&](const RowCheckResult& result) {
        session->on_row_result(result);
        if (result.row >= 0 && result.row < rows) {
            checked[static_cast<size_t>(result.row)].checked_at = result.checked_at;
        }
        ++checked_count;
        if (result.failed()) ++failed_count;
    };
    // One pass: the run ends with the last row's check (no pause after it), or at the end of
    // a pass over no rows. The loop then saves what the pass changed.
    setup.on_row_checked = [&](int row) {
        if (row + 1 >= rows) run.stop();
    };
    setup.on_pass_done = [&run] { run.stop(); };
    setup.save_results = [&] {
        if (!options.dry_run) saved = store.save(table);
    };
    NoEventPump events;
    monitor_loop(run, setup, events);
    session->on_pass_done(table);

    // The load's message said what the list file lacked.
    int status = loaded == TableLoad::whole ? kExitOk : kExitFailed;
    const SessionEnd end = session->finish(env.push_drain_limit);
    if (!end.pushes_delivered) {
        messages.line_gbk(end.push_problem);
        status = kExitFailed;
    }
    if (!end.history_written) {
        messages.line_gbk(end.history_problem);
        status = kExitFailed;
    }
    if (!saved.result.ok()) {
        messages.line_gbk(file_failure_text(saved.result));
        status = kExitFailed;
    }
    if (!saved.backup.empty()) messages.line_gbk(list_file_backup_text(store.file(), saved.backup));
    if (checked_count < rows) {
        messages.line("已中止：" + std::to_string(rows) + " 行中检测了 " +
                      std::to_string(checked_count) + " 行");
        status = kExitFailed;
    }
    if (failed_count > 0) {
        messages.line(std::to_string(rows) + " 行中有 " + std::to_string(failed_count) +
                      " 行检测失败");
        status = kExitFailed;
    }

    for (int row = 0; row < rows; ++row)
        checked[static_cast<size_t>(row)].entry = table.entry(row);
    std::string text;
    switch (options.format) {
        case RowFormat::json:
            text = rows_json(checked);
            break;
        case RowFormat::csv:
            text = table_csv(table);
            break;
        case RowFormat::table:
            text = rows_table(checked);
            break;
    }
    if (!write_output(out, text, messages)) status = kExitFailed;
    return status;
}

}  // namespace korvane
