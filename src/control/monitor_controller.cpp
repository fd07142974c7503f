// The monitor wired to the session, the saver and the observers.
#include "control/monitor_controller.h"

#include <algorithm>
#include <utility>

#include "history/history_record.h"
#include "monitor/check_interval.h"
#include "probes/probes.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"

namespace korvane {

MonitorController::MonitorController(std::filesystem::path data_dir, WatchTable& table,
                                     ControllerOptions options)
    : data_dir_(std::move(data_dir)),
      table_(table),
      dry_run_(options.dry_run),
      request_gap_ms_(options.request_gap_ms),
      interval_text_(options.interval_text),
      throttle_alert_after_(options.throttle_alert_after),
      gate_(std::make_shared<ProbeGate>(std::make_shared<HostPacer>())),
      probes_(options.probes.fetch_item ? options.probes
                                        : marketplace_probes(options.probe_timeout_s, gate_)),
      observers_(options.observers),
      store_(data_dir_ / kListFileName),
      saver_(store_),
      session_(data_dir_, session_options(std::move(options.session))),
      monitor_(wired_setup(options)) {
    reload_pacing_settings();
    // On the saver's thread.
    store_.set_observer(
        [this](const ListFileSave& save) { tell([&](auto& o) { o.list_file_saved(save); }); });
}

MonitorController::~MonitorController() {
    NoEventPump none;
    monitor_.shut_down(none);
}

template <class Call>
void MonitorController::tell(Call call) {
    // The list is copied so that no lock is held while an observer runs: observers of several
    // threads never wait for each other, and one may wait for the saver (whose own news comes
    // here too).
    std::vector<ControllerObserver*> now;
    {
        std::lock_guard lock(observers_mutex_);
        now = observers_;
        ++calls_in_flight_;
    }
    for (ControllerObserver* observer : now)
        call(*observer);
    {
        std::lock_guard lock(observers_mutex_);
        --calls_in_flight_;
    }
    observers_idle_.notify_all();
}

void MonitorController::add_observer(ControllerObserver* observer) {
    std::lock_guard lock(observers_mutex_);
    observers_.push_back(observer);
}

void MonitorController::remove_observer(ControllerObserver* observer) {
    std::unique_lock lock(observers_mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    // A call that began before the removal may still hold it.
    observers_idle_.wait(lock, [this] { return calls_in_flight_ == 0; });
}

CheckSessionOptions MonitorController::session_options(CheckSessionOptions options) {
    // From the history's and the push sender's threads, and from the monitor's.
    options.on_notice = [this](const Text& text) { tell([&](auto& o) { o.notice(text); }); };
    options.on_alerts = [this](const std::vector<AlertEvent>& events) {
        tell([&](auto& o) { o.alerts_raised(events); });
    };
    return options;
}

MonitorSetup MonitorController::wired_setup(const ControllerOptions& options) {
    MonitorSetup setup;
    setup.table = &table_;
    setup.interval_text = options.interval_text;
    // Read at each request, so probes set while stopped take effect at the next start.
    setup.fetch_item = [this](const Text& key, int tries, const std::atomic<bool>* stop) {
        return probes_.fetch_item(key, tries, stop);
    };
    setup.fetch_coupon = [this](const Text& key, int tries, const std::atomic<bool>* stop) {
        return probes_.fetch_coupon(key, tries, stop);
    };
    setup.clock = options.clock;
    // The marketplace's own probes keep each host's pace; a row pause would only add to it.
    setup.row_pause_ms = options.probes.fetch_item ? options.row_pause_ms : 0;
    setup.random = options.random;
    setup.passes_after_gone = [this] { return pacing_settings().passes_after_gone; };
    setup.checking_hours = [this] { return checking_window(pacing_settings()); };
    setup.on_row_result = [this](const RowCheckResult& result) {
        session_.on_row_result(result);
        tell([&](auto& o) { o.row_checked(result); });
    };
    // The monitor's results are kept: after each pass that checked rows, and when a stopped
    // run had checked rows since.
    setup.save_results = [this] {
        save_table();
        tell([](auto& o) { o.results_saved(); });
    };
    setup.on_pass_done = [this] {
        session_.on_pass_done(table_);
        tell([](auto& o) { o.pass_done(); });
    };
    setup.on_progress = [this](const MonitorProgress& p) {
        check_throttling();
        tell([&](auto& o) { o.progress(p); });
    };
    setup.heartbeat = options.heartbeat;
    setup.heartbeat_every = options.heartbeat_every;
    return setup;
}

void MonitorController::check_throttling() {
    // Throttling that lasts longer than 失败次数 passes would take is worth an alert.
    const int passes = session_.alerts().settings().failure_threshold;
    const int32_t minutes = interval_minutes_or_default(interval_text_ ? interval_text_() : Text{});
    throttle_alarm_.set_alert_after(
        throttle_alert_after_.value_or(std::chrono::minutes(int64_t{minutes} * passes)));
    const PacingTime now = std::chrono::steady_clock::now();
    for (const ThrottleEvent& e : throttle_alarm_.update(gate_->pacer().episodes(), now)) {
        const bool over = e.kind == ThrottleEvent::Kind::throttle_over;
        const auto left =
            std::chrono::ceil<std::chrono::seconds>(gate_->pacer().ready_at(e.host) - now);
        session_.raise_alert(host_alert_event(
            over ? AlertKind::throttle_over : AlertKind::throttled, e.host,
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(e.lasted).count()),
            over ? 0 : static_cast<int>(std::max<int64_t>(0, left.count())),
            monitor_.setup().clock()));
    }
}

bool MonitorController::reload_pacing_settings() {
    const PacingSettingsRead read = read_pacing_settings(data_dir_);
    apply_pacing_settings(read.settings);
    return read.state != FileState::unreadable;
}

void MonitorController::apply_pacing_settings(const PacingSettings& settings) {
    {
        std::lock_guard lock(pacing_mutex_);
        pacing_ = settings;
    }
    gate_->pacer().set_base_gap(
        std::chrono::milliseconds(request_gap_ms_.value_or(settings.request_gap_ms)));
    gate_->set_throttle_phrases(settings.throttle_phrases);
    session_.alerts().set_quiet_hours(quiet_window(settings));
}

PacingSettings MonitorController::pacing_settings() const {
    std::lock_guard lock(pacing_mutex_);
    return pacing_;
}

void MonitorController::set_pauses(int32_t row_pause_ms,
                                   std::function<int32_t(int32_t minutes)> interval) {
    MonitorSetup& setup = monitor_.setup();
    setup.row_pause_ms = row_pause_ms;
    setup.interval_pause = std::move(interval);
}

ListFileLoad MonitorController::load(EventPump& events) {
    return store_.load(table_, events);
}

void MonitorController::start_daily_reports(DailyReporterOptions options) {
    if (reporter_) return;
    options.on_error = [this](const std::string& why) {
        const Text text =
            gbk("每日报告未能生成：检测历史无法读取（") + gbk_from_utf8(why) + gbk("）");
        tell([&](auto& o) { o.notice(text); });
    };
    reporter_ = std::make_unique<DailyReporter>(
        history_file_path(data_dir_), [this] { return session_.alerts().settings().report_minute; },
        [this](const AlertEvent& event) { session_.raise_alert(event); }, std::move(options));
}

void MonitorController::start() {
    monitor_.start();
}

void MonitorController::stop() {
    monitor_.stop();
}

bool MonitorController::running() const {
    return monitor_.running();
}

void MonitorController::shut_down(EventPump& events) {
    monitor_.shut_down(events);
}

void MonitorController::check_once(MonitorRun& run) {
    MonitorSetup once = monitor_.setup();
    const int rows = table_.row_count();
    // The run ends with the last row's check (no pause after it), or at the end of a pass
    // over no rows; the loop then saves what the pass changed.
    once.on_row_checked = [&run, rows, then = once.on_row_checked](int row) {
        if (then) then(row);
        if (row + 1 >= rows) run.stop();
    };
    once.on_pass_done = [&run] { run.stop(); };
    NoEventPump events;
    monitor_loop(run, once, events);
    session_.on_pass_done(table_);
}

void MonitorController::save_table() {
    if (dry_run_) return;
    // In the table's own step, so that the saves of the monitor and of the table's own thread
    // (commands, adds) reach the saver in the order their rows were taken.
    table_.run_atomically([this] { saver_.save(table_); });
}

bool MonitorController::flush_saves(std::chrono::milliseconds limit) {
    return saver_.flush(limit);
}

ControllerEnd MonitorController::finish(ExitSave exit_save, std::chrono::milliseconds save_limit,
                                        std::chrono::milliseconds push_limit) {
    monitor_.stop();
    if (exit_save == ExitSave::table) save_table();
    ControllerEnd end;
    // A save still running after the limit is abandoned; the old file stays whole.
    end.saves_done = saver_.flush(save_limit);
    end.session = session_.finish(push_limit);
    return end;
}

}  // namespace korvane
