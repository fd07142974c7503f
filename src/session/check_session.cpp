// The history writer and the alert service behind one row-check entry point.
#include "session/check_session.h"

#include <utility>

#include "alerts/alert_settings_file.h"
#include "history/history_record.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

AlertSender::NoticeCallback push_notices(const CheckSessionOptions& options) {
    if (!options.on_notice) return {};
    return [on_notice = options.on_notice](const AlertNotice& notice) { on_notice(notice.text); };
}

}  // namespace

CheckSession::CheckSession(std::filesystem::path data_dir, CheckSessionOptions options)
    : data_dir_(std::move(data_dir)),
      options_(std::move(options)),
      history_(history_file_path(data_dir_),
               [this] {
                   HistoryWriterOptions out = options_.history;
                   out.retention_days = read_history_retention_days(data_dir_);
                   out.on_error = [this](const Text& message) {
                       {
                           std::lock_guard lock(history_failure_mutex_);
                           last_history_failure_ = message;
                       }
                       if (options_.on_notice) options_.on_notice(message);
                   };
                   out.on_recovered = options_.on_notice;
                   return out;
               }()),
      alerts_(read_alert_settings(data_dir_).settings, push_notices(options_),
              options_.alert_sender) {}

CheckSession::~CheckSession() = default;

void CheckSession::restore_alert_states() {
    std::call_once(restored_, [this] { alerts_.restore(history_.take_alert_states()); });
}

void CheckSession::on_row_result(const RowCheckResult& result) {
    restore_alert_states();
    AlertObservation seen = alerts_.on_row_checked(result);
    history_.record(result, seen.state);
    if (!seen.events.empty() && options_.on_alerts) options_.on_alerts(seen.events);
}

void CheckSession::on_pass_done(const WatchTable& table) {
    restore_alert_states();
    history_.forget_alert_rows(alerts_.forget_absent(table));
}

bool CheckSession::reload_alert_settings() {
    const AlertSettingsRead read = read_alert_settings(data_dir_);
    if (read.state == FileState::unreadable) return false;
    alerts_.apply_settings(read.settings);
    return true;
}

SessionEnd CheckSession::finish(std::chrono::milliseconds limit) {
    SessionEnd end;
    history_.flush();
    if (history_.failed()) {
        end.history_written = false;
        std::lock_guard lock(history_failure_mutex_);
        end.history_problem = last_history_failure_;
        if (history_.dropped() > 0) {
            end.history_problem +=
                gbk("（") + std::to_string(history_.dropped()) + gbk(" 条检测记录未能写入）");
        }
    }
    alerts_.drain_pushes(limit);
    const AlertSenderStatus pushes = alerts_.push_status();
    if (!pushes.all_delivered()) {
        end.pushes_delivered = false;
        end.push_problem = describe_undelivered(pushes, alerts_.messages_per_window());
    }
    return end;
}

}  // namespace korvane
