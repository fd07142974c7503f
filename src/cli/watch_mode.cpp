// The monitor on its worker thread, a log line per pass and per alert, and on a stop signal:
// the run stopped, the table saved, the history written and the pushes drained.
#include "cli/watch_mode.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "cli/cli_monitor.h"
#include "cli/service_notify.h"
#include "cli/stop_signals.h"
#include "console/console_service.h"
#include "files/file_failure_text.h"
#include "files/path_text.h"
#include "shell/settings_file.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"
#include "watchlist/status_summary.h"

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
                          std::to_string(setting.minutes()) + " 分钟",
                      LogPriority::warning);
    }
    return setting.minutes();
}

}  // namespace

ControllerOptions watch_controller_options(const CliOptions& options,
                                           const std::filesystem::path& data_dir,
                                           const CliEnvironment& env, LineLog& messages) {
    ControllerOptions setup = cli_controller_options(env);
    const Text interval = text_from_int(watch_interval_minutes(options, data_dir, messages));
    setup.interval_text = [interval] { return interval; };
    return setup;
}

namespace {

// The console of a watch, listening before the monitor starts; false when it cannot.
bool start_watch_console(ConsoleService& console, const std::string& serve, LineLog& log,
                         LineLog& messages) {
    ConsoleServeOptions serving;
    serving.address = *parse_serve_address(serve);
    serving.version = cli_version_number();
    if (!console.start(serving)) {
        messages.line(console.error());
        return false;
    }
    log.line("网页控制台：" + console.url(), LogPriority::notice);
    if (!serving.address.loopback() && !console.tls()) {
        messages.line("警告：网页控制台对 " + serving.address.host +
                          " 开放而没有 TLS，访问令牌和数据会以明文经过网络；请在 配置.ini 的 "
                          "[网页控制台] 设好证书文件和私钥文件，或放在带 TLS 的反向代理之后",
                      LogPriority::warning);
    }
    return true;
}

// The log of a watch: a line per pass, and what the saves of the list file said; each pass's
// line is also the service's status.
class WatchLog final : public ControllerObserver {
  public:
    WatchLog(LineLog& log, ServiceNotifier& service) : log_(log), service_(service) {}
    // The controller whose saves a pass waits for; before it starts.
    void attach(MonitorController& control) { control_ = &control; }

    // The monitor's thread.
    void row_checked(const RowCheckResult& result) override {
        ++pass_checked_;
        if (result.failed()) ++pass_failed_;
    }
    // A line as a throttle wait begins, and as a wait for the checking hours begins; the
    // service's status counts down.
    void progress(const MonitorProgress& p) override {
        if (p.throttle_wait_s > 0) {
            const std::string line = utf8_from_gbk(throttle_wait_text(p.throttle_wait_s)) + "（" +
                                     p.throttled_host + "）";
            if (!waiting_out_) log_.line(line, LogPriority::warning);
            service_.notify("STATUS=" + line);
        } else if (p.outside_hours_until && p.outside_hours_until != outside_until_) {
            const std::string line = utf8_from_gbk(outside_hours_text(*p.outside_hours_until));
            log_.line(line, LogPriority::notice);
            service_.notify("STATUS=" + line);
        }
        waiting_out_ = p.throttle_wait_s > 0;
        outside_until_ = p.outside_hours_until;
    }
    void pass_done() override {
        // The pass's save is on the saver's thread: its outcome belongs on the pass's line.
        const bool saved = control_->flush_saves(kCliSaveLimit) && !last_save_failed_;
        ++passes_;
        const std::string line =
            "第 " + std::to_string(passes_) + " 轮：检测 " + std::to_string(pass_checked_) +
            " 行，失败 " + std::to_string(pass_failed_) + " 行" + (saved ? "" : "，列表文件未保存");
        log_.line(line, !saved             ? LogPriority::error
                        : pass_failed_ > 0 ? LogPriority::warning
                                           : LogPriority::info);
        service_.notify("STATUS=" + line);
        pass_checked_ = 0;
        pass_failed_ = 0;
    }
    // The saver's thread. One line per streak of failures; the line of each pass says
    // whether it was saved.
    void list_file_saved(const ListFileSave& saved) override {
        if (!saved.backup.empty()) {
            log_.line_gbk(list_file_backup_text(control_->list_file().file(), saved.backup),
                          LogPriority::warning);
        }
        if (saved.opens_failure_streak) {
            log_.line_gbk(file_failure_text(saved.result), LogPriority::error);
        }
        last_save_failed_ = !saved.result.ok();
    }

    bool last_save_failed() const { return last_save_failed_; }

  private:
    LineLog& log_;
    ServiceNotifier& service_;
    MonitorController* control_ = nullptr;
    // Touched on the monitor's thread only, until it has ended.
    int passes_ = 0;
    int pass_checked_ = 0;
    int pass_failed_ = 0;
    bool waiting_out_ = false;
    std::optional<DateTime> outside_until_;
    std::atomic<bool> last_save_failed_{false};
};

}  // namespace

int run_watch(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
              std::ostream& err, const CliEnvironment& env) {
    LineLog messages(err);
    // What goes to standard error is what went wrong, unless a line says otherwise.
    if (env.err_to_journal) messages.prefix_priorities(LogPriority::error);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;
    ServiceNotifier& service = env.service != nullptr ? *env.service : system_service_notifier();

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

    LineLog log(out, env.clock);
    if (env.out_to_journal) log.prefix_priorities(LogPriority::info);
    // The log is not what the service is for: the checks, saves and alerts go on without it,
    // the failure is said at once on standard error and the run ends with a failure status.
    log.on_first_failure([&messages](int error) {
        messages.line_gbk(gbk("日志") + output_failure_text(error) + gbk("；监视继续进行"));
    });
    MemoryWatchTable table;
    // The observers before the controller, whose threads call them until it ends.
    LoggedNotices notices(log, "通知：");
    WatchLog watch_log(log, service);
    ControllerOptions setup = watch_controller_options(options, data_dir, env, messages);
    const Text interval = setup.interval_text();
    setup.observers = {&notices, &watch_log};
    // The monitor's own thread pings the watchdog, so a monitor that stops moving (a check
    // held up past its time-outs, a save that never ends) is restarted by the manager.
    setup.heartbeat = [&service] { service.notify("WATCHDOG=1"); };
    setup.heartbeat_every = watchdog_ping_period(service);
    MonitorController controller(data_dir, table, std::move(setup));
    watch_log.attach(controller);
    const TableLoad loaded = load_table(controller.list_file(), table, messages);
    if (loaded == TableLoad::unreadable) return kExitUsage;
    reload_cli_alert_settings(controller, messages);

    ConsoleService console(controller);
    if (options.serve && !start_watch_console(console, *options.serve, log, messages)) {
        return kExitUsage;
    }

    const std::string watching = "开始监视 " + utf8_from_gbk(text_from_path(data_dir)) + " 的 " +
                                 std::to_string(table.row_count()) + " 行，每轮间隔 " +
                                 utf8_from_gbk(interval) + " 分钟";
    log.line(watching, LogPriority::notice);
    controller.start_daily_reports();
    controller.start();
    // The list is loaded, the console (when asked for) listens and the monitor runs.
    service.notify("READY=1\nSTATUS=" + watching);
    {
        std::unique_lock wait(end_mutex);
        end_wake.wait(wait, [&] { return end; });
    }
    service.notify("STOPPING=1\nSTATUS=正在停止");
    log.line("正在停止", LogPriority::notice);
    // Nothing new arrives from the console while the run ends.
    console.stop();
    NoEventPump events;
    // The run saves what it checked since the last save before it ends.
    controller.shut_down(events);
    const ControllerEnd ended =
        controller.finish(ExitSave::table, kCliSaveLimit, env.push_drain_limit);
    const bool saved = ended.saves_done && !watch_log.last_save_failed();
    if (!ended.session.pushes_delivered) {
        log.line_gbk(ended.session.push_problem, LogPriority::warning);
    }
    if (!ended.session.history_written) {
        log.line_gbk(ended.session.history_problem, LogPriority::error);
    }
    const LogPriority end_priority = !saved || !ended.session.history_written ? LogPriority::error
                                     : !ended.session.pushes_delivered        ? LogPriority::warning
                                                                              : LogPriority::notice;
    log.line(std::string("已停止：") + (saved ? "列表文件已保存" : "列表文件无法保存") +
                 (ended.session.history_written ? "，检测历史已写入" : "，检测历史未能全部写入") +
                 (ended.session.pushes_delivered ? "" : "，有提醒推送未能送达"),
             end_priority);
    if (const uint64_t lost = log.lost_lines(); lost > 0) {
        messages.line("有 " + std::to_string(lost) + " 行日志没能写入标准输出",
                      LogPriority::warning);
    }
    const bool clean = saved && ended.session.history_written && ended.session.pushes_delivered &&
                       loaded == TableLoad::whole && log.lost_lines() == 0;
    return clean ? kExitOk : kExitFailed;
}

}  // namespace korvane
