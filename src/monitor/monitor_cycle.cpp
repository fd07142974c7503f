/*
 * Runs the monitor's passes over the watch table on a worker thread. For each row, monitor_loop
 * first waits for the checking hours through MonitorWaits. check_row then fetches the item and
 * coupon pages through fetch_politely and writes cells through RowCheck, whose guarded writes land
 * only while the run goes on and the row still holds the product read at the start. The loop, the
 * waits and the probes' gate waits share one Heartbeat and one MonitorProgress, reported through
 * the setup's callbacks. Monitor gives each run its own thread and joins stopped runs' threads
 * once they have finished.
 */
#include "monitor/monitor_cycle.h"

#include <chrono>
#include <cmath>

#include <algorithm>

#include "monitor/check_interval.h"
#include "monitor/delay.h"
#include "monitor/heartbeat.h"
#include "probes/derived_values.h"
#include "probes/probe_gate.h"
#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Throttle resume times are measured on the setup's clock when one is given, so wait_out compares
// them on the same clock.
std::chrono::steady_clock::time_point steady_now(const MonitorSetup& setup) {
    return setup.steady_clock ? setup.steady_clock() : std::chrono::steady_clock::now();
}

// The monitor's long waits, on its own thread: a throttling host waited out, the hours outside
// the checking hours. The watchdog is fed all through, the progress tells what is awaited, and
// a stop ends them at once.
class MonitorWaits {
  public:
    MonitorWaits(MonitorRun& run, const MonitorSetup& setup, EventPump& events,
                 Heartbeat& heartbeat, MonitorProgress& progress, std::function<void()> report)
        : run_(run),
          setup_(setup),
          events_(events),
          heartbeat_(heartbeat),
          progress_(progress),
          report_(std::move(report)) {}

    // Until the throttling host of `page` may be asked again; false when stopped.
    bool wait_out(const PageResult& page) {
        // The host is shown in progress only while its wait lasts; both paths out of the loop
        // clear it.
        progress_.throttled_host = page.host;
        while (!run_.stopped()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(page.resume_at - steady_now(setup_));
            if (left.count() <= 0) break;
            // Whole seconds are rounded up: 2500 ms left shows 3, and 1 ms left still shows 1.
            const int seconds = static_cast<int>((left.count() + 999) / 1000);
            // A report goes out only when the shown second count changes, not on every slice.
            if (seconds != progress_.throttle_wait_s) {
                progress_.throttle_wait_s = seconds;
                report_();
            }
            // To the next whole second, so the count steps once a second.
            const int64_t slice = left.count() - (seconds - 1) * int64_t{1000};
            // With 2500 ms left, seconds is 3 and the slice is 2500 - 2000 = 500 ms; the next
            // round has 2000 ms left, shows 2 and waits 1000 ms. The clamp keeps each slice
            // between 1 and 1000 ms.
            delay_ms(static_cast<int32_t>(std::clamp<int64_t>(slice, 1, 1000)), run_, events_,
                     &heartbeat_);
        }
        progress_.throttle_wait_s = 0;
        progress_.throttled_host.clear();
        // A stopped run returns without a report, since report stays silent once stopped anyway.
        if (run_.stopped()) return false;
        report_();
        return true;
    }

    // Until the checking hours, when outside them; false when stopped.
    bool wait_for_hours() {
        // With no source for the checking hours, or no hours set, every moment counts as inside
        // them.
        if (!setup_.checking_hours) return !run_.stopped();
        const std::optional<TimeWindow> hours = setup_.checking_hours();
        if (!hours || hours->contains(setup_.clock())) return !run_.stopped();
        // Outside the hours, the next opening is recorded and reported once before waiting starts.
        progress_.outside_hours_until = hours->next_opening(setup_.clock());
        report_();
        while (!run_.stopped()) {
            const DateTime now = setup_.clock();
            const std::optional<TimeWindow> current = setup_.checking_hours();
            // The hours are read afresh each second, so clearing them or widening them ends the
            // wait.
            if (!current || current->contains(now)) break;
            const DateTime opening = current->next_opening(now);
            // A new report goes out only when the opening moves, after a clock jump or a changed
            // setting.
            if (opening != *progress_.outside_hours_until) {
                progress_.outside_hours_until = opening;
                report_();
            }
            // Short slices: the clock may jump, and the setting may change meanwhile.
            delay_ms(1000, run_, events_, &heartbeat_);
        }
        progress_.outside_hours_until.reset();
        if (run_.stopped()) return false;
        report_();
        return true;
    }

  private:
    MonitorRun& run_;
    const MonitorSetup& setup_;
    EventPump& events_;
    Heartbeat& heartbeat_;
    MonitorProgress& progress_;
    std::function<void()> report_;
};

// A page, asked for again after each wait for its throttling host; throttled only when
// stopped meanwhile.
PageResult fetch_politely(const PageProbe& probe, const Text& key, MonitorRun& run,
                          const MonitorSetup& setup, MonitorWaits& waits) {
    for (;;) {
        // Each attempt passes the run's stop flag so a request can abort on stop, and uses
        // setup.tries for its retries.
        PageResult page = probe(key, setup.tries, run.stop_flag());
        // A readable or failed page returns at once; a throttled page returns only when wait_out
        // reports a stop.
        if (!page.throttled || !waits.wait_out(page)) return page;
    }
}

// One row's check: the identity it was started with, and the guarded writes.
class RowCheck {
  public:
    RowCheck(MonitorRun& run, const MonitorSetup& setup, int row)
        : run_(run), setup_(setup), row_(row) {}

    // Reads the row's identity and the cells the check builds on in one step; false when
    // stopped.
    bool read() {
        bool ok = false;
        // All six cells are read in one atomic table step, so they come from the same row
        // contents; a stop seen here reads nothing.
        setup_.table->run_atomically([&] {
            if (run_.stopped()) return;
            product_id_ = setup_.table->get_cell(row_, kColProductId);
            coupon_link_ = setup_.table->get_cell(row_, kColCouponLink);
            sales_at_add_ = setup_.table->get_cell(row_, kColSalesAtAdd);
            previous_sold_ = setup_.table->get_cell(row_, kColSold);
            previous_sales_ = setup_.table->get_cell(row_, kColSalesNow);
            previous_state_ = setup_.table->get_cell(row_, kColState);
            ok = true;
        });
        return ok;
    }

    // Writes only while the run goes on and the row still holds this check's product.
    bool write(int column, const Text& text) {
        return guarded([&] { setup_.table->set_cell(row_, column, text); });
    }
    // The last write of the check, the row's stale marks, and the row's cells as it leaves
    // them, in one step.
    bool write_last(int column, const Text& text, const StaleFigures& stale,
                    WatchEntry& row_after) {
        // The last cell, the stale marks and the snapshot into row_after happen in one step, so
        // the snapshot matches exactly what this check left.
        return guarded([&] {
            setup_.table->set_cell(row_, column, text);
            setup_.table->set_stale_figures(row_, stale);
            for (int c = 0; c < kWatchColumnCount; ++c)
                row_after.cells[c] = setup_.table->get_cell(row_, c);
        });
    }

    const Text& product_id() const { return product_id_; }
    const Text& coupon_link() const { return coupon_link_; }
    const Text& sales_at_add() const { return sales_at_add_; }
    const Text& previous_sold() const { return previous_sold_; }
    const Text& previous_state() const { return previous_state_; }
    const Text& previous_sales() const { return previous_sales_; }

  private:
    // Acts only if the run goes on, the row index still exists, and its product ID and coupon link
    // equal those read at the start. A row removed or replaced meanwhile is left untouched, and
    // false makes check_row abandon the check.
    bool guarded(const std::function<void()>& action) {
        bool ok = false;
        setup_.table->run_atomically([&] {
            if (run_.stopped()) return;
            if (setup_.table->row_count() <= row_) return;
            if (setup_.table->get_cell(row_, kColProductId) != product_id_) return;
            if (setup_.table->get_cell(row_, kColCouponLink) != coupon_link_) return;
            action();
            ok = true;
        });
        return ok;
    }

    MonitorRun& run_;
    const MonitorSetup& setup_;
    int row_;
    Text product_id_;
    Text coupon_link_;
    Text sales_at_add_;
    Text previous_sold_;
    Text previous_state_;
    Text previous_sales_;
};

// An index at or past the row count counts as not gone.
bool row_is_gone(WatchTable& table, int row) {
    bool gone = false;
    table.run_atomically(
        [&] { gone = row < table.row_count() && table.get_cell(row, kColState) == state_gone(); });
    return gone;
}

// Checks one row; false when its writes were cut short (stopped, or the row changed).
// A readable page updates its figures; a page still unreadable after its tries leaves them as
// they were, marked stale with the cause, and the row's state follows checked_state.
bool check_row(MonitorRun& run, const MonitorSetup& setup, int row, Heartbeat& heartbeat,
               MonitorWaits& waits) {
    RowCheck check(run, setup, row);
    if (!check.read()) return false;

    RowCheckResult result;
    result.row = row;
    // The previous state and sales are captured before any write, so on_row_result can compare old
    // and new.
    result.previous_state = check.previous_state();
    result.previous_sales = check.previous_sales();

    if (run.stopped()) return false;
    const PageResult item = fetch_politely(setup.fetch_item, check.product_id(), run, setup, waits);
    if (run.stopped()) return false;
    // An item page without the sales marker counts as failed; sold then keeps the previous sold
    // cell's number, so the rate below still has a value.
    result.item_failed = text_find(item.page, gbk("月销")) == -1;
    int32_t sold = text_to_int(check.previous_sold());
    if (result.item_failed) {
        result.stale.sales_cause = describe_page_failure(item, gbk("月销"));
    } else {
        // The sales figure is the text between the sales marker and the following unit marker,
        // with spaces stripped; units sold derive from it and the sales at add time.
        const Text sales = text_strip_spaces(text_between(item.page, gbk("月销"), gbk("笔")));
        if (!check.write(kColSalesNow, sales)) return false;
        sold = units_sold(sales, check.sales_at_add());
        if (!check.write(kColSold, text_strip_spaces(text_from_int(sold)))) return false;
    }

    if (run.stopped()) return false;
    // A beat between the two requests, since none can come while a request is under way.
    heartbeat.beat_if_due();
    const PageResult coupon =
        fetch_politely(setup.fetch_coupon, check.coupon_link(), run, setup, waits);
    if (run.stopped()) return false;
    // A gone coupon is tested first, so it is not counted as a failed read even though the page
    // may lack the coupon marker.
    if (coupon_gone(coupon.page)) {
        result.coupon = CouponReading::gone;
    } else if (text_find(coupon.page, gbk("优惠券")) == -1) {
        result.coupon = CouponReading::failed;
        result.stale.claimed_cause = describe_page_failure(coupon, gbk("优惠券"));
    } else {
        // The claimed count is the text between `count">` and the next `<`.
        const Text claimed = text_between(coupon.page, "count\">", "<");
        if (!check.write(kColClaimedNow, text_strip_spaces(claimed))) return false;
        // The rate uses sold, whether it was just computed or kept from the previous check.
        if (!check.write(kColRate, rate_cell_text(conversion_rate(sold, claimed)))) return false;
    }
    // The state is written only after every figure cell; the check time follows, last, together
    // with the stale marks.
    if (!check.write(kColState, state_text(result.outcome()))) return false;

    result.checked_at = setup.clock();
    if (!check.write_last(kColCheckTime, text_from_datetime(result.checked_at), result.stale,
                          result.entry)) {
        return false;
    }
    // Reported only when every write went through; an abandoned check never reaches the listeners.
    if (setup.on_row_result) setup.on_row_result(result);
    return true;
}

}  // namespace

Text rate_cell_text(float rate) {
    if (!std::isfinite(rate)) return {};
    return text_from_float(rate);
}

void monitor_loop(MonitorRun& run, const MonitorSetup& setup, EventPump& events) {
    int unsaved = 0;  // rows checked since the results were last handed on for saving
    // Saves only when rows were checked since the last save; the counter resets either way.
    const auto save = [&] {
        if (unsaved > 0 && setup.save_results) setup.save_results();
        unsaved = 0;
    };
    Heartbeat heartbeat(setup.heartbeat, setup.heartbeat_every);
    MonitorProgress progress;
    // Progress is never reported after a stop, so the window sees nothing more from a stopped run.
    const auto report = [&] {
        if (setup.on_progress && !run.stopped()) setup.on_progress(progress);
    };
    MonitorWaits waits(run, setup, events, heartbeat, progress, report);
    // The probes' waits for a host's turn are the monitor's own pauses.
    const GateWaitScope gate_waits([&](std::chrono::milliseconds ms) {
        delay_ms(static_cast<int32_t>(ms.count()), run, events, &heartbeat);
    });
    while (!run.stopped()) {
        // The row count is read once per pass, so rows added mid-pass wait for the next pass.
        const int rows = setup.table->row_count();
        // Each pass starts from fresh progress: pass count plus one, this pass's rows, and every
        // other field reset.
        progress = {progress.pass + 1, rows, 0, false, 0, 0, {}, {}};
        report();
        heartbeat.beat_if_due();
        // With 3, passes 1, 4, 7, and so on recheck gone rows; 0, a negative value or no setting
        // falls back to 1, meaning every pass.
        const int gone_every = std::max(1, setup.passes_after_gone ? setup.passes_after_gone() : 1);
        const bool check_gone = (progress.pass - 1) % gone_every == 0;
        for (int row = 0; row < rows && !run.stopped(); ++row) {
            if (!waits.wait_for_hours()) break;
            // Skipped gone rows still advance the checked count, and they take no row pause.
            if (!check_gone && row_is_gone(*setup.table, row)) {
                progress.checked = row + 1;
                report();
                continue;
            }
            // unsaved counts only checks whose writes all went through.
            if (check_row(run, setup, row, heartbeat, waits)) ++unsaved;
            if (setup.on_row_checked && !run.stopped()) setup.on_row_checked(row);
            progress.checked = row + 1;
            report();
            delay_ms(setup.row_pause_ms, run, events, &heartbeat);
        }
        // A pass cut short by a stop skips this save and the pass callback; the save after the
        // loop still covers its checked rows.
        if (run.stopped()) break;
        save();
        if (setup.on_pass_done) setup.on_pass_done();
        // The interval is read afresh after every pass; text the rule rejects, or no text source,
        // means the default of 10 minutes.
        const int32_t minutes =
            interval_minutes_or_default(setup.interval_text ? setup.interval_text() : Text{});
        const int32_t pause =
            setup.interval_pause ? setup.interval_pause(minutes) : interval_pause_ms(minutes);
        progress.done = true;
        // The jitter is applied first and the floor after, so even an empty table waits at least
        // min_pass_pause_ms between passes.
        progress.pause_ms =
            std::max(setup.random ? jittered_pass_pause_ms(pause, setup.random()) : pause,
                     setup.min_pass_pause_ms);
        report();
        delay_ms(progress.pause_ms, run, events, &heartbeat);
    }
    // Reached only when stopped; it saves the rows checked since the last save, if any.
    save();
}

Monitor::Monitor(MonitorSetup setup) : setup_(std::move(setup)) {}

Monitor::~Monitor() {
    NoEventPump none;
    shut_down(none);
}

void Monitor::start() {
    std::lock_guard lock(mutex_);
    // The previous run is only flagged here; its thread stays in workers_ until it finishes.
    if (current_) current_->stop();
    // Only workers whose loop has returned are joined, so start does not block on a run still
    // winding down.
    reap_finished();
    auto run = std::make_shared<MonitorRun>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    current_ = run;
    Worker& worker = workers_.emplace_back();
    worker.run = run;
    worker.finished = finished;
    // The thread holds its own shared pointers to the run and the finished flag, and reads the
    // setup through a pointer to setup_.
    worker.thread = std::thread([setup = &setup_, run, finished] {
        NoEventPump events;
        monitor_loop(*run, *setup, events);
        // Set after monitor_loop returns, so once a joiner sees it the join returns promptly.
        finished->store(true);
    });
}

void Monitor::stop() {
    std::lock_guard lock(mutex_);
    if (current_) current_->stop();
    // running() turns false at once, while the thread stays in workers_ until the next start or
    // shut_down joins it.
    current_.reset();
}

bool Monitor::running() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

void Monitor::reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void Monitor::shut_down(EventPump& events) {
    // The workers are moved out under the lock, so the mutex is not held while waiting for them.
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        current_.reset();
        for (Worker& w : workers_)
            w.run->stop();
        workers.swap(workers_);
    }
    for (Worker& w : workers) {
        // Polls once a millisecond, pumping events meanwhile, and joins only after the worker has
        // marked itself finished.
        while (!w.finished->load()) {
            events.process_pending_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        w.thread.join();
    }
}

}  // namespace korvane
