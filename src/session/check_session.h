// What a monitor run does with each row check, the same for the window and the command line:
// the check goes into the history and through the alerts (events, pushes). One session per
// data directory and process; it owns the history writer on history.sqlite3 and the alert
// service configured from the 提醒设置 section of 配置.ini.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "alerts/alert_service.h"
#include "history/history_writer.h"
#include "monitor/row_check_result.h"
#include "text/text.h"

namespace korvane {

struct CheckSessionOptions {
    // A history that cannot be written, or pushes given up or dropped: one readable line
    // (GBK). Called on the history's or the push sender's thread.
    std::function<void(const Text& message)> on_notice;
    // The alert events one row check raised (never called with none), on the thread that
    // handed in the check: the monitor's.
    std::function<void(const std::vector<AlertEvent>& events)> on_alerts;
    // For tests: the sender's queue, rate and retry timings.
    AlertSenderOptions alert_sender;
    // For tests: the writer's queue and clock. Its retention_days is replaced by the settings
    // file's 历史保留天数, and its on_error by on_notice.
    HistoryWriterOptions history;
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
    void on_row_result(const RowCheckResult& result);

    // Reads the alert settings again: when monitoring starts and after the settings dialog.
    // False when the settings file exists but cannot be read; the settings then stay as
    // they were.
    bool reload_alert_settings();

    // Waits until the history holds every check handed in, then for the queued pushes to go
    // out, the latter at most `limit`. True when no push was left waiting.
    bool finish(std::chrono::milliseconds limit);

    const std::filesystem::path& data_dir() const { return data_dir_; }
    AlertService& alerts() { return alerts_; }
    HistoryWriter& history() { return history_; }

  private:
    const std::filesystem::path data_dir_;
    const CheckSessionOptions options_;
    HistoryWriter history_;
    AlertService alerts_;
};

}  // namespace korvane
