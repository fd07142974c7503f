// What a monitor run does with each row check, the same for the window and the command line:
// the check goes into the history and through the alerts (events, pushes), and what the
// alerts know of the row is kept beside the history, so that the next run goes on from it.
// One session per data directory and process; it owns the history writer on history.sqlite3
// and the alert service configured from the 提醒设置 section of 配置.ini.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "alerts/alert_service.h"
#include "history/history_writer.h"
#include "monitor/row_check_result.h"
#include "text/text.h"

namespace korvane {

struct CheckSessionOptions {
    // A history that cannot be written (and once it can again), pushes given up or dropped:
    // one readable line (GBK). Called on the history's or the push sender's thread.
    std::function<void(const Text& message)> on_notice;
    // The alert events one row check raised (never called with none), on the thread that
    // handed in the check: the monitor's.
    std::function<void(const std::vector<AlertEvent>& events)> on_alerts;
    // For tests: the sender's queue, rate and retry timings.
    AlertSenderOptions alert_sender;
    // For tests: the writer's queue and clock. Its retention_days is replaced by the settings
    // file's 历史保留天数, and its notices by on_notice.
    HistoryWriterOptions history;
};

// How a session's work ended, for a run that is about to exit.
struct SessionEnd {
    bool history_written = true;   // every check handed in is in the history
    bool pushes_delivered = true;  // every alert pushed was delivered
    Text history_problem;          // when not written: why (GBK)
    Text push_problem;             // when not delivered: how many and why (GBK)
};

class CheckSession {
  public:
    // Reads the alert settings and the history's retention from the data directory's settings
    // file and opens (or creates) the history; returns at once, the history opens on its own
    // thread.
    explicit CheckSession(std::filesystem::path data_dir, CheckSessionOptions options = {});
    // Writes the history queued so far; pushes still queued are dropped (call finish first).
    ~CheckSession();
    CheckSession(const CheckSession&) = delete;
    CheckSession& operator=(const CheckSession&) = delete;

    // Hand in every completed row check (MonitorSetup::on_row_result); safe from any thread.
    // The first one waits for the history to open, for what earlier runs knew of the rows.
    void on_row_result(const RowCheckResult& result);
    // After a pass: the alerts forget the rows that have left the table, here and in the
    // history file, and the history's write-ahead log is emptied.
    void on_pass_done(const WatchTable& table);

    // Reads the alert settings again: when monitoring starts and after the settings dialog.
    // False when the settings file exists but cannot be read; the settings then stay as
    // they were.
    bool reload_alert_settings();
    // An alert of no row (AlertService::raise), told to on_alerts when raised.
    void raise_alert(const AlertEvent& event);

    // Waits until the history holds every check handed in (one more try after a failure),
    // then for the queued pushes to be delivered or fail for good, at most `limit`.
    SessionEnd finish(std::chrono::milliseconds limit);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    AlertService& alerts() { return alerts_; }
    HistoryWriter& history() { return history_; }

  private:
    void restore_alert_states();

    const std::filesystem::path data_dir_;
    const CheckSessionOptions options_;
    HistoryWriter history_;
    AlertService alerts_;
    std::once_flag restored_;
};

}  // namespace korvane
