// The status panel "状态面板" below the banner: rows per state, where the monitor's pass has
// got, when the last pass ended and the next begins, the last few events (newest first; a
// click on one asks for its row), and the buttons "导出表格…", "检测设置…", "提醒设置…" and
// "网页控制台…". Its one-line summary is also the tray icon's tip.
#pragma once

#include <QWidget>
#include <optional>

#include "text/text.h"
#include "watchlist/status_events.h"
#include "watchlist/status_summary.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace korvane {

class StatusPanel final : public QWidget {
    Q_OBJECT
  public:
    static constexpr size_t kEventCount = 20;

    explicit StatusPanel(QWidget* parent = nullptr);

    void set_counts(const StateCounts& counts);
    // Nullopt while not monitoring.
    void set_progress(const std::optional<PassProgress>& progress);
    void set_pass_times(const std::optional<DateTime>& last_end,
                        const std::optional<DateTime>& next_start);
    // `row` empty: an event of no row (a save that failed), which a click does nothing with.
    void add_event(const DateTime& time, const Text& title, const Text& text, const RowKey& row);

    const StateCounts& counts() const { return counts_; }
    const RecentEvents& events() const { return events_; }
    // The counts, then the pass's progress while monitoring.
    Text summary() const;

  signals:
    void summary_changed(const QString& summary);
    void event_activated(const korvane::RowKey& row);
    void export_requested();
    void pacing_settings_requested();
    void alert_settings_requested();
    void console_settings_requested();

  private:
    void show_summary();
    void show_times();

    QLabel* counts_label_;
    QLabel* progress_label_;
    QLabel* times_label_;
    QListWidget* event_list_;
    StateCounts counts_;
    std::optional<PassProgress> progress_;
    std::optional<DateTime> last_end_;
    std::optional<DateTime> next_start_;
    RecentEvents events_{kEventCount};
};

}  // namespace korvane
