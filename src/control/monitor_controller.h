// One data folder's monitoring without a window: the monitor over a watch table, the check
// session (history and alerts), the list file and its background saver, and the wiring
// between them. The window, --watch and --check-once each drive one; what happens is told to
// its observers.
//
//     MemoryWatchTable table;
//     MonitorController control(data_dir, table, options);  // options.observers: the log
//     control.load(events);
//     control.start();
//     ...
//     control.shut_down(events);
//     const ControllerEnd end = control.finish(ExitSave::table, save_limit, push_limit);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "alerts/alert_event.h"
#include "host/event_pump.h"
#include "monitor/monitor_cycle.h"
#include "monitor/row_check_result.h"
#include "pacing/jitter.h"
#include "pacing/pacing_settings.h"
#include "pacing/throttle_alarm.h"
#include "probes/page_probe.h"
#include "probes/probe_gate.h"
#include "session/check_session.h"
#include "session/daily_reporter.h"
#include "text/text.h"
#include "watchlist/background_table_saver.h"
#include "watchlist/list_file_store.h"
#include "watchlist/watch_table.h"

namespace korvane {

// What a controller tells whoever drives it. Each call comes on one of the controller's own
// threads, named beside it: an observer hands the news on to its thread itself, and never
// adds or removes an observer from inside a call.
class ControllerObserver {
  public:
    virtual ~ControllerObserver() = default;
    // Monitor's thread: where a run has got.
    virtual void progress(const MonitorProgress&) {}
    // Monitor's thread: one row's check, once the history and the alerts have it.
    virtual void row_checked(const RowCheckResult&) {}
    // Monitor's thread: the alert events of one row check (never none).
    virtual void alerts_raised(const std::vector<AlertEvent>&) {}
    // Monitor's thread: the rows a pass checked, or a stopped run checked since its last
    // save, went to the saver.
    virtual void results_saved() {}
    // Monitor's thread: a pass has ended, before the pause after it; the alerts have forgotten
    // the rows that left the table.
    virtual void pass_done() {}
    // Saver's thread: a save or removal of the list file, with its outcome.
    virtual void list_file_saved(const ListFileSave&) {}
    // History's or push sender's thread: an event of no row, such as a history that cannot
    // be written (system text).
    virtual void notice(const Text&) {}
};

struct ControllerOptions {
    // Observers from the start, so that nothing said while the history opens is missed.
    std::vector<ControllerObserver*> observers;
    // Where the monitor reads the marketplace; empty: the marketplace's own probes, paced per
    // host by the controller's gate, with this client time-out (0: the client's default).
    PageProbes probes;
    int probe_timeout_s = 0;
    // Replaces the settings' gap between requests to one host (--no-pause: 0).
    std::optional<int> request_gap_ms;
    // How long a host may throttle before `throttled` is raised; default: as long as
    // 失败次数 passes at the interval take.
    std::optional<std::chrono::milliseconds> throttle_alert_after;
    // Spreads the pause between passes (MonitorSetup::random); empty: no spread.
    UnitRandom random = system_unit_random();
    // The interval in minutes as text, read afresh before each pause between passes (the
    // window's box, --watch's option); empty: the default interval.
    std::function<Text()> interval_text;
    std::function<DateTime()> clock = now_local;
    int32_t row_pause_ms = 1000;
    // Nothing the controller does writes the list file (a dry run); the saver itself still
    // writes what a command asks of it.
    bool dry_run = false;
    // The session's timings, for tests; its on_notice and on_alerts go to the observers.
    CheckSessionOptions session;
    // A watchdog's sign of life from the monitor's thread (MonitorSetup::heartbeat).
    std::function<void()> heartbeat;
    std::chrono::milliseconds heartbeat_every{0};
};

// Whether the end of a run saves the table once more: a window or a watch whose table may
// hold changes no save has written yet does; a single pass, saved as it ends, does not.
enum class ExitSave { none, table };

struct ControllerEnd {
    bool saves_done = true;  // every save asked for was carried out within its limit
    SessionEnd session;
};

class MonitorController {
  public:
    // Opens the check session and the saver's thread; `table` must outlive the controller.
    MonitorController(std::filesystem::path data_dir, WatchTable& table,
                      ControllerOptions options = {});
    // Stops the monitor and waits for it without running events (a table that needs its
    // thread's events to answer wants shut_down first), then the saver carries out what is
    // pending and the history what is queued.
    ~MonitorController();
    MonitorController(const MonitorController&) = delete;
    MonitorController& operator=(const MonitorController&) = delete;

    // Not from inside an observer call. Once remove_observer returns, no call of the removed
    // observer runs any more.
    void add_observer(ControllerObserver* observer);
    void remove_observer(ControllerObserver* observer);

    // The list file into the table (ListFileStore::load); before the monitor starts.
    ListFileLoad load(EventPump& events);

    // A new run of the monitor on its own thread; a run still going is stopped first.
    void start();
    // Flags the run and returns at once; no cell changes after it.
    void stop();
    bool running() const;
    // Stops and waits for every run, running `events` meanwhile.
    void shut_down(EventPump& events);
    // One pass over the table on the calling thread, ended after its last row and saved as a
    // pass is; `run` ends it early from any thread. The monitor must not be running.
    void check_once(MonitorRun& run);

    // The table's rows, taken in one step of the table, go to the saver (not in a dry run).
    void save_table();
    // Waits until every save asked for so far is carried out, at most `limit`.
    bool flush_saves(std::chrono::milliseconds limit);
    // The end of a run: the monitor flagged to stop (not waited for), the exit save, every
    // save carried out within `save_limit`, then the history written and the queued pushes
    // delivered or failed for good within `push_limit`.
    ControllerEnd finish(ExitSave exit_save, std::chrono::milliseconds save_limit,
                         std::chrono::milliseconds push_limit);

    // From now on the daily report goes out at 日报时间 while the controller lives, whether
    // the monitor runs or not (the window and --watch; a single pass makes none). `options`
    // are for tests; its on_error goes to the observers' notice.
    void start_daily_reports(DailyReporterOptions options = {});

    // The settings of polite checking: 配置.ini's, read again (defaults when it cannot be
    // read; false then), or given. Any thread; the monitor takes them at its next row.
    bool reload_pacing_settings();
    void apply_pacing_settings(const PacingSettings& settings);
    PacingSettings pacing_settings() const;
    // The gate every request of the marketplace's own probes goes through: the monitor's,
    // the add form's and the short links'.
    const std::shared_ptr<ProbeGate>& gate() const { return gate_; }

    // Set these only while the monitor is stopped (and, in the window, no add runs).
    void set_probes(PageProbes probes) { probes_ = std::move(probes); }
    const PageProbes& probes() const { return probes_; }
    // The pause between rows, and per interval minute count (tests shorten both).
    void set_pauses(int32_t row_pause_ms, std::function<int32_t(int32_t minutes)> interval);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    WatchTable& table() { return table_; }
    // Where commands and adds save the table: the saver, which writes on its own thread.
    BackgroundTableSaver& saver() { return saver_; }
    ListFileStore& list_file() { return store_; }
    CheckSession& session() { return session_; }
    // The monitor itself, for tests and tools that tune its setup while it is stopped.
    Monitor& monitor() { return monitor_; }

  private:
    MonitorSetup wired_setup(const ControllerOptions& options);
    CheckSessionOptions session_options(CheckSessionOptions options);
    template <class Call>
    void tell(Call call);
    // On the monitor's thread: each progress report checks the hosts' throttling.
    void check_throttling();

    const std::filesystem::path data_dir_;
    WatchTable& table_;
    const bool dry_run_;
    const std::optional<int> request_gap_ms_;
    const std::function<Text()> interval_text_;
    const std::optional<std::chrono::milliseconds> throttle_alert_after_;
    const std::shared_ptr<ProbeGate> gate_;
    ThrottleAlarm throttle_alarm_{std::chrono::milliseconds(0)};  // the monitor's thread only
    mutable std::mutex pacing_mutex_;
    PacingSettings pacing_;
    PageProbes probes_;

    // Before everything whose threads call the observers, so it outlives them.
    std::mutex observers_mutex_;
    std::condition_variable observers_idle_;
    std::vector<ControllerObserver*> observers_;
    int calls_in_flight_ = 0;

    // The store before the saver that writes through it, the session before the monitor
    // whose checks it takes: each outlives the threads of what follows it.
    ListFileStore store_;
    BackgroundTableSaver saver_;
    CheckSession session_;
    Monitor monitor_;
    std::unique_ptr<DailyReporter> reporter_;  // before the session goes
};

}  // namespace korvane
