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
        messages.line("配置.ini 的间隔“" + utf8_from_gbk(setting.value) +
                      "”不是 1 到 1440 的整数分钟，每轮间隔按 " +
                      std::to_string(setting.minutes()) + " 分钟");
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
    const TableLoad loaded = load_table(store, table, messages);
    if (loaded == TableLoad::unreadable) return kExitUsage;

    LineLog log(out, env.clock);
    // The log is not what the service is for: the checks, saves and alerts go on without it,
    // the failure is said at once on standard error and the run ends with a failure status.
    log.on_first_failure([&messages](int error) {
        messages.line_gbk(gbk("日志") + output_failure_text(error) + gbk("；监视继续进行"));
    });
    const std::unique_ptr<CheckSession> session =
        open_logged_session(data_dir, log, "通知：", messages);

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
        session->on_pass_done(table);
        ++passes;
        log.line("第 " + std::to_string(passes) + " 轮：检测 " + std::to_string(pass_checked) +
                 " 行，失败 " + std::to_string(pass_failed) + " 行" +
                 (last_save_failed ? "，列表文件未保存" : ""));
        pass_checked = 0;
        pass_failed = 0;
    };

    log.line("开始监视 " + utf8_from_gbk(text_from_path(data_dir)) + " 的 " +
             std::to_string(table.row_count()) + " 行，每轮间隔 " + utf8_from_gbk(interval) +
             " 分钟");
    Monitor monitor(std::move(setup));
    monitor.start();
    {
        std::unique_lock wait(end_mutex);
        end_wake.wait(wait, [&] { return end; });
    }
    log.line("正在停止");
    monitor.stop();
    NoEventPump events;
    // The run saves what it checked since the last save before it ends.
    monitor.shut_down(events);
    const SessionEnd ended = session->finish(env.push_drain_limit);
    if (!ended.pushes_delivered) log.line_gbk(ended.push_problem);
    if (!ended.history_written) log.line_gbk(ended.history_problem);
    log.line(std::string("已停止：") + (last_save_failed ? "列表文件无法保存" : "列表文件已保存") +
             (ended.history_written ? "，检测历史已写入" : "，检测历史未能全部写入") +
             (ended.pushes_delivered ? "" : "，有提醒推送未能送达"));
    if (const uint64_t lost = log.lost_lines(); lost > 0) {
        messages.line("有 " + std::to_string(lost) + " 行日志没能写入标准输出");
    }
    const bool clean = !last_save_failed && ended.history_written && ended.pushes_delivered &&
                       loaded == TableLoad::whole && log.lost_lines() == 0;
    return clean ? kExitOk : kExitFailed;
}

}  // namespace korvane
