// One pass of the controller's monitor on this thread, ended after the last row, with the
// session recording history and raising alerts, the list file saved as a pass saves it.
#include "cli/check_once.h"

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
namespace {

// What the pass tells: when each row was checked, how many checks failed, how the save went.
class PassRecord final : public ControllerObserver {
  public:
    void expect_rows(int rows) { checked.resize(static_cast<size_t>(rows)); }
    // The monitor's thread: this one.
    void row_checked(const RowCheckResult& result) override {
        if (result.row >= 0 && result.row < static_cast<int>(checked.size())) {
            checked[static_cast<size_t>(result.row)].checked_at = result.checked_at;
        }
        ++checked_count;
        if (result.failed()) ++failed_count;
    }
    // The saver's thread; read once the saves are flushed.
    void list_file_saved(const ListFileSave& save) override { saved = save; }

    std::vector<CheckedRow> checked;
    int checked_count = 0;
    int failed_count = 0;
    ListFileSave saved;
};

}  // namespace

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
    // Notices and alerts are messages beside the rows printed.
    LoggedNotices notices(messages, "");
    PassRecord pass;
    ControllerOptions setup = cli_controller_options(env);
    setup.observers = {&notices, &pass};
    if (options.no_pause) setup.request_gap_ms = 0;
    setup.dry_run = options.dry_run;
    MonitorController control(data_dir, table, std::move(setup));
    const TableLoad loaded = load_table(control.list_file(), table, messages);
    if (loaded == TableLoad::unreadable) return kExitUsage;
    reload_cli_alert_settings(control, messages);

    const int rows = table.row_count();
    pass.expect_rows(rows);
    control.check_once(run);

    // The load's message said what the list file lacked.
    int status = loaded == TableLoad::whole ? kExitOk : kExitFailed;
    const ControllerEnd end = control.finish(ExitSave::none, kCliSaveLimit, env.push_drain_limit);
    if (!end.session.pushes_delivered) {
        messages.line_gbk(end.session.push_problem);
        status = kExitFailed;
    }
    if (!end.session.history_written) {
        messages.line_gbk(end.session.history_problem);
        status = kExitFailed;
    }
    if (!end.saves_done) {
        // The save goes on, and its outcome is not known yet.
        messages.line("列表文件在 " + std::to_string(kCliSaveLimit.count() / 1000) +
                      " 秒内没有写完");
        status = kExitFailed;
    } else {
        if (!pass.saved.result.ok()) {
            messages.line_gbk(file_failure_text(pass.saved.result));
            status = kExitFailed;
        }
        if (!pass.saved.backup.empty()) {
            messages.line_gbk(list_file_backup_text(control.list_file().file(), pass.saved.backup));
        }
    }
    if (pass.checked_count < rows) {
        messages.line("已中止：" + std::to_string(rows) + " 行中检测了 " +
                      std::to_string(pass.checked_count) + " 行");
        status = kExitFailed;
    }
    if (pass.failed_count > 0) {
        messages.line(std::to_string(rows) + " 行中有 " + std::to_string(pass.failed_count) +
                      " 行检测失败");
        status = kExitFailed;
    }

    for (int row = 0; row < rows; ++row)
        pass.checked[static_cast<size_t>(row)].entry = table.entry(row);
    std::string text;
    switch (options.format) {
        case RowFormat::json:
            text = rows_json(pass.checked);
            break;
        case RowFormat::csv:
            text = table_csv(table);
            break;
        case RowFormat::table:
            text = rows_table(pass.checked);
            break;
    }
    if (!write_output(out, text, messages)) status = kExitFailed;
    return status;
}

}  // namespace korvane
