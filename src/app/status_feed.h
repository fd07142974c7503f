// Feeds the status panel from what the window knows: rows per state counted from the table
// (at most five times a second, not per cell), the monitor's progress and the state changes its
// checks find, and saves that failed. The monitor's calls come from its thread and are
// handed to the window's thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "monitor/monitor_cycle.h"
#include "monitor/row_check_result.h"
#include "text/text.h"

namespace korvane {

class QtWatchTable;
class StatusPanel;

class StatusFeed final : public QObject {
    Q_OBJECT
  public:
    // How long the counts may lag behind the table: a change is counted at once, the changes
    // that follow it (a pass writes many cells) once per this many milliseconds.
    static constexpr int kCountDelayMs = 200;

    StatusFeed(QtWatchTable& table, StatusPanel& panel, QObject* parent = nullptr);

    // On the monitor's thread.
    void on_progress(const MonitorProgress& progress);
    void on_row_result(const RowCheckResult& result);
    // On any thread: an event of no row, such as a failed save or a history that cannot be
    // written (system text).
    void on_notice(const Text& text);

    // On the window's thread, when monitoring starts and stops.
    void monitoring_started();
    void monitoring_stopped();

    // The time events and passes are stamped with; tests set their own.
    void set_clock(std::function<DateTime()> clock) { clock_ = std::move(clock); }

  private:
    void count_later();
    void count_now();
    void count_if_pending();
    void show_progress(const MonitorProgress& progress);

    QtWatchTable& table_;
    StatusPanel& panel_;
    QTimer count_timer_;
    bool count_pending_ = false;
    bool monitoring_ = false;
    std::optional<DateTime> last_end_;
    std::function<DateTime()> clock_ = now_local;
};

}  // namespace korvane
