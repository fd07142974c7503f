// The monitor on its worker thread, a log line per pass and per alert, and on a stop signal:
// the run stopped, the table saved, the history written and the pushes drained.
#include "cli/watch_mode.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "cli/cli_monitor.h"
#include "cli/stop_signals.h"
#include "files/file_failure_text.h"
#include "files/path_text.h"
#include "monitor/monitor_cycle.h"
#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"

namespace korvane {
namespace {

// The minutes of --interval, or else of the settings file by the interval rule: a file
// without a valid 间隔 means the default, never checking back to back.
int watch_interval_minutes(const CliOptions& options, const std::filesystem::path& data_dir,
                           LineLog& messages) {
    if (options.interval_minutes) return *options.interval_minutes;
    const IntervalSetting setting = read_interval_setting(data_dir);
    if (setting.state == FileState::unreadable) {
        messages.line_gbk(file_failure_text(setting.failure));
    } else if (setting.holds_invalid_line()) {
        messages.line("间隔 '" + utf8_from_gbk(setting.value) +
                      "' in 配置.ini is not a whole number of minutes from 1 to 1440: " +
                      std::to_string(setting.minutes()) + " minutes between passes");
    }
    return setting.minutes();
}

}  // namespace

MonitorSetup watch_monitor_setup(WatchTable& table, const CliOptions& options,
                                 const std::filesystem::path& data_dir, const CliEnvironment& env,
                                 LineLog& messages) {
    MonitorSetup setup = cli_monitor_setup(table, env);
    const Text interval = text_from_int(watch_interval_minutes(options, data_dir, messages));
    setup.interval_text = [interval] { return interval; };
    return setup;
}

int run_watch(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
              std::ostream& err, const CliEnvironment& env) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;

    std::mutex end_mutex;
    std::condition_variable end_wake;
    bool end = false;
    StopSignals signals([&] {
        {
            std::lock_guard lock(end_mutex);
            end = true;
        }
        end_wake.notify_all();
    });

    const DataDirLock lock = lock_data_dir(data_dir, messages);
    if (!lock.held()) return kExitUsage;
    MemoryWatchTable table;
    ListFileStore store(data_dir / kListFileName);
    if (!load_table(store, table, messages)) return kExitUsage;

    LineLog log(out, env.clock);
    const std::unique_ptr<CheckSession> session =
        open_logged_session(data_dir, log, "notice: ", messages);

    // Touched on the monitor's thread only, until it has ended.
    int passes = 0;
    int pass_checked = 0;
    int pass_failed = 0;
    bool last_save_failed = false;

    MonitorSetup setup = watch_monitor_setup(table, options, data_dir, env, messages);
    const Text interval = setup.interval_text();
    setup.on_row_result = [&](const RowCheckResult& result) {
        session->on_row_result(result);
        ++pass_checked;
        if (result.failed()) ++pass_failed;
    };
    setup.save_results = [&] {
        const ListFileSave saved = store.save(table);
        if (!saved.backup.empty()) log.line_gbk(list_file_backup_text(store.file(), saved.backup));
        // One line per streak of failures; the line of each pass says whether it was saved.
        if (saved.opens_failure_streak) log.line_gbk(file_failure_text(saved.result));
        last_save_failed = !saved.result.ok();
    };
    setup.on_pass_done = [&] {
        ++passes;
        log.line("pass " + std::to_string(passes) + ": " + std::to_string(pass_checked) +
                 " rows checked, " + std::to_string(pass_failed) + " failed" +
                 (last_save_failed ? ", list file not saved" : ""));
        pass_checked = 0;
        pass_failed = 0;
    };

    log.line("watching " + std::to_string(table.row_count()) + " rows of " +
             utf8_from_gbk(text_from_path(data_dir)) + ", " + utf8_from_gbk(interval) +
             " minutes between passes");
    Monitor monitor(std::move(setup));
    monitor.start();
    {
        std::unique_lock wait(end_mutex);
        end_wake.wait(wait, [&] { return end; });
    }
    log.line("stopping");
    monitor.stop();
    NoEventPump events;
    // The run saves what it checked since the last save before it ends.
    monitor.shut_down(events);
    const bool drained = session->finish(env.push_drain_limit);
    log.line(std::string("stopped: ") +
             (last_save_failed ? "the list file could not be saved" : "list file saved") +
             (session->history().failed() ? ", history not written" : ", history written") +
             (drained ? "" : ", alert pushes still waiting were dropped"));
    return last_save_failed ? kExitFailed : kExitOk;
}

}  // namespace korvane
