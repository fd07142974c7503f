// What the status panel shows, gathered from the table, the monitor and the saver.
#include "app/status_feed.h"

#include "app/background_job.h"
#include "app/qt_watch_table.h"
#include "app/status_panel.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/status_events.h"
#include "watchlist/status_summary.h"

namespace korvane {

// Rows inserted or removed, a reset, or a change touching the state column all recount through
// count_later.
StatusFeed::StatusFeed(QtWatchTable& table, StatusPanel& panel, QObject* parent)
    : QObject(parent), table_(table), panel_(panel) {
    count_timer_.setSingleShot(true);
    count_timer_.setInterval(kCountDelayMs);
    connect(&count_timer_, &QTimer::timeout, this, &StatusFeed::count_if_pending);
    connect(&table_, &QAbstractItemModel::rowsInserted, this, &StatusFeed::count_later);
    connect(&table_, &QAbstractItemModel::rowsRemoved, this, &StatusFeed::count_later);
    connect(&table_, &QAbstractItemModel::modelReset, this, &StatusFeed::count_later);
    connect(&table_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (from.column() <= kColState && to.column() >= kColState) count_later();
            });
    // Counting once here gives the panel figures before the table first changes.
    count_now();
}

// e.g. a change at 0 ms is counted at once and starts the 200 ms timer. Changes at 50 and 120 ms
// only mark pending. At 200 ms count_if_pending counts once and restarts the timer.
void StatusFeed::count_later() {
    // The first change of a burst is counted at once; the rest once the timer runs out.
    if (count_timer_.isActive()) {
        count_pending_ = true;
        return;
    }
    count_now();
    count_timer_.start();
}

void StatusFeed::count_now() {
    count_pending_ = false;
    panel_.set_counts(count_states(table_));
}

// A count restarts the timer to keep throttling a burst that goes on. A timer period with no
// change leaves it stopped, so the next change is counted at once.
void StatusFeed::count_if_pending() {
    if (!count_pending_) return;
    count_now();
    count_timer_.start();
}

void StatusFeed::monitoring_started() {
    monitoring_ = true;
    // An empty PassProgress shows that monitoring has begun before the first report arrives. The
    // next start stays unknown until a pass ends.
    panel_.set_progress(PassProgress{});
    panel_.set_pass_times(last_end_, std::nullopt);
}

void StatusFeed::monitoring_stopped() {
    monitoring_ = false;
    panel_.set_progress(std::nullopt);
    panel_.set_pass_times(last_end_, std::nullopt);
}

void StatusFeed::on_progress(const MonitorProgress& progress) {
    // The report is copied into the task because it runs later on the window's thread, the only
    // thread that touches monitoring_ and the panel.
    post_to(this, [this, progress] { show_progress(progress); });
}

void StatusFeed::show_progress(const MonitorProgress& p) {
    // A report that was on its way when monitoring stopped changes nothing.
    if (!monitoring_) return;
    panel_.set_progress(
        PassProgress{p.pass, p.checked, p.rows, p.done, p.throttle_wait_s, p.outside_hours_until});
    if (p.done) {
        // e.g. a pass done at 10:00:00 with pause_ms 90500 shows the next start as 10:01:30; the
        // integer division drops the half second.
        const DateTime now = clock_();
        last_end_ = now;
        panel_.set_pass_times(last_end_,
                              local_from_epoch(epoch_from_local(now) + p.pause_ms / 1000));
    } else if (p.checked == 0) {
        panel_.set_pass_times(last_end_, std::nullopt);
    }
}

void StatusFeed::on_row_result(const RowCheckResult& result) {
    const std::optional<Text> text = state_change_event(result.previous_state, result.state());
    // Results for which state_change_event gives no text end here, before anything is posted
    // across threads.
    if (!text) return;
    StatusEvent event{result.checked_at, result.entry.cells[kColTitle], *text,
                      RowKey{result.product_id(), result.coupon_link()}};
    post_to(this, [this, event = std::move(event)] {
        panel_.add_event(event.time, event.title, event.text, event.row);
    });
}

void StatusFeed::on_notice(const Text& text) {
    // A notice has no title and an empty RowKey, so a click on it does nothing. It is stamped when
    // the posted task runs, not when it was reported.
    post_to(this, [this, text] { panel_.add_event(clock_(), {}, text, RowKey{}); });
}

}  // namespace korvane
