// The monitor: an endless cycle on one worker thread that re-checks every row of the watch
// table (sales now, units sold, coupons claimed, rate, state, check time), pauses a second
// between rows and the chosen interval between passes (never less than a second, spread by
// ±10 % when a random source is given). A page that stays unreadable after its tries leaves its
// figures as they were and marks the row "检测失败"; the row's colour follows from its state. A
// host that throttles is waited out and the row's page asked for again: a throttled page never
// fails a row. Outside the checking hours the pass waits for them.
//
// Stopping is cooperative and immediate: the run's flag is checked before every request,
// inside every cell write (in the same atomic table step as the write) and in every pause,
// and a request in progress is aborted. No cell and no colour changes after stop.
// A check's results land only in the row they belong to: every write first confirms that
// the row still holds the product ID and coupon link read at the start of its check.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/event_pump.h"
#include "monitor/monitor_run.h"
#include "monitor/row_check_result.h"
#include "pacing/jitter.h"
#include "pacing/time_window.h"
#include "probes/page_probe.h"
#include "text/text.h"
#include "watchlist/watch_table.h"

namespace korvane {

struct MonitorProgress {
    int pass = 0;  // from 1 in each run
    int rows = 0;  // the rows the pass checks
    int checked = 0;
    bool done = false;
    int32_t pause_ms = 0;  // once done: the pause before the next pass
    // While a throttling host is waited out: the whole seconds left (from 1) and the host;
    // 0 when nothing is waited out.
    int throttle_wait_s = 0;
    std::string throttled_host;
    // While outside the checking hours: when they begin (the pass goes on from there).
    std::optional<DateTime> outside_hours_until;
};

struct MonitorSetup {
    WatchTable* table = nullptr;
    // The interval box's current text, in minutes, read afresh before each pause between
    // passes; a text the interval rule does not take (check_interval.h) means its default.
    std::function<Text()> interval_text;
    PageProbe fetch_item;
    PageProbe fetch_coupon;
    std::function<DateTime()> clock = now_local;
    // Pauses; tests shorten them.
    int32_t row_pause_ms = 1000;
    std::function<int32_t(int32_t minutes)> interval_pause;  // default interval_pause_ms
    // The shortest pause between two passes, whatever `interval_pause` answers: an empty
    // table must not spin.
    int32_t min_pass_pause_ms = 1000;
    int tries = 3;
    // A row whose coupon has run out is checked in every this many passes (the 1st, the
    // (1 + n)th, …); the others go by it. Read before each pass.
    std::function<int()> passes_after_gone;
    // The checking hours, read before each row; nothing: always.
    std::function<std::optional<TimeWindow>()> checking_hours;
    // Where throttle waits are measured: the pacer's clock (default the steady clock).
    std::function<std::chrono::steady_clock::time_point()> steady_clock;
    // Spreads the pause between passes by ±10 %; empty: no spread.
    UnitRandom random;
    // Called on the monitor's thread once every cell of a row's check has been written, with
    // what the check found (history and alerts listen here).
    std::function<void(const RowCheckResult&)> on_row_result;
    // Called on the monitor's thread after a pass that checked rows, and when a stopped run
    // had checked rows since: the results are to be saved.
    std::function<void()> save_results;
    // Observers for tests and tools: after each row's check and after each pass.
    std::function<void(int row)> on_row_checked;
    std::function<void()> on_pass_done;
    // Where the run has got (the window's status shows it), on the monitor's thread: when a
    // pass starts, after each of its rows, and when the pause after it begins.
    std::function<void(const MonitorProgress&)> on_progress;
    // A watchdog's sign of life, on the monitor's thread at most once per `heartbeat_every`:
    // as a pass starts, between a row's two pages, between rows and all through the pauses,
    // never while a request is under way (empty or zero: none).
    std::function<void()> heartbeat;
    std::chrono::milliseconds heartbeat_every{0};
};

// The body of the worker thread for one run; returns once the run is stopped.
void monitor_loop(MonitorRun& run, const MonitorSetup& setup, EventPump& events);

// The text a conversion rate cell shows: the float's text, or the empty text when the
// claimed count is 0 and the division has no finite result.
Text rate_cell_text(float rate);

class Monitor {
  public:
    explicit Monitor(MonitorSetup setup);
    // Stops every run and waits for the workers, running `events` meanwhile so that a worker
    // blocked on a table operation of the event thread can finish.
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // A new run on a new thread; the previous run, if any, is stopped first.
    void start();
    // Flags the current run and returns at once.
    void stop();
    bool running() const;
    // Stops and waits as the destructor does.
    void shut_down(EventPump& events);
    // The setup the next start uses; change it only while no run is active.
    MonitorSetup& setup() { return setup_; }

  private:
    struct Worker {
        std::shared_ptr<MonitorRun> run;
        std::shared_ptr<std::atomic<bool>> finished;
        std::thread thread;
    };
    void reap_finished();

    MonitorSetup setup_;
    mutable std::mutex mutex_;
    std::list<Worker> workers_;
    std::shared_ptr<MonitorRun> current_;
};

}  // namespace korvane
