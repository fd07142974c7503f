// Alerts from the monitor's row checks to the push channels that take them, under the alert
// settings: the one object the window and the command line hold. Each channel has a sender
// of its own (queue, rate limit and retries), so one failing channel holds no other up. Row checks
// come in on the monitor thread; settings may change from any thread.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "alerts/alert_sender.h"
#include "alerts/alert_settings.h"
#include "alerts/alert_tracker.h"
#include "monitor/row_check_result.h"
#include "watchlist/watch_table.h"

namespace korvane {

class AlertService {
  public:
    explicit AlertService(const AlertSettings& settings, AlertSender::NoticeCallback on_notice = {},
                          AlertSenderOptions options = {},
                          AlertClock& clock = system_alert_clock());
    ~AlertService();
    AlertService(const AlertService&) = delete;
    AlertService& operator=(const AlertService&) = delete;

    void apply_settings(const AlertSettings& settings);
    // The pushes' quiet hours (AlertSender::set_quiet_hours); nothing: none.
    void set_quiet_hours(std::optional<TimeWindow> window);
    AlertSettings settings() const;

    // What earlier runs knew of the rows (kept in the history).
    void restore(const std::vector<AlertRowRecord>& records);
    // The alerts of this check that the settings turn on, already queued for the push
    // channels that take them, and what is now known of the row. The window collects the
    // events for the pass's desktop notification (alert_pass_summary) when settings().desktop
    // is on.
    AlertObservation on_row_checked(const RowCheckResult& result);
    // An event of no row (a throttling host, the daily report): queued when the settings
    // turn its kind on; false when they do not.
    bool raise(const AlertEvent& event);
    // Channels that can be pushed to and take the kind.
    int channels_taking(AlertKind kind) const;
    // Forgets the rows no longer in the table and returns them.
    std::vector<RowKey> forget_absent(const WatchTable& table);

    // The push channels' counters added up; all zero while none was ever set.
    AlertSenderStatus push_status() const;
    int messages_per_window() const { return options_.messages_per_window; }
    // Waits for the queued pushes to go out (or give up), at most `limit`: for a command
    // line run that is about to exit. Pushes that quiet hours hold are not waited for.
    bool drain_pushes(std::chrono::milliseconds limit);

  private:
    const AlertSender::NoticeCallback on_notice_;
    const AlertSenderOptions options_;
    AlertClock& clock_;

    mutable std::mutex mutex_;
    AlertSettings settings_;
    std::optional<TimeWindow> quiet_;
    AlertTracker tracker_;
    // Per channel, made when a usable target is first set for it.
    std::array<std::unique_ptr<AlertSender>, kMaxPushChannels> senders_;

    void submit_locked(const AlertEvent& event);
};

}  // namespace korvane
