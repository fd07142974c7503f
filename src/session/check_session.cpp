// The history writer and the alert service behind one row-check entry point.
#include "session/check_session.h"

#include <utility>

#include "alerts/alert_settings_file.h"
#include "history/history_record.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

HistoryWriterOptions history_options(const std::filesystem::path& data_dir,
                                     const CheckSessionOptions& options) {
    HistoryWriterOptions out = options.history;
    out.retention_days = read_history_retention_days(data_dir);
    out.on_error = options.on_notice;
    return out;
}

AlertSender::NoticeCallback push_notices(const CheckSessionOptions& options) {
    if (!options.on_notice) return {};
    return [on_notice = options.on_notice](const AlertNotice& notice) { on_notice(notice.text); };
}

}  // namespace

CheckSession::CheckSession(std::filesystem::path data_dir, CheckSessionOptions options)
    : data_dir_(std::move(data_dir)),
      options_(std::move(options)),
      history_(history_file_path(data_dir_), history_options(data_dir_, options_)),
      alerts_(read_alert_settings(data_dir_).settings, push_notices(options_),
              options_.alert_sender) {}

CheckSession::~CheckSession() = default;

void CheckSession::on_row_result(const RowCheckResult& result) {
    history_.record(result);
    std::vector<AlertEvent> events = alerts_.on_row_checked(result);
    if (!events.empty() && options_.on_alerts) options_.on_alerts(events);
}

bool CheckSession::reload_alert_settings() {
    const AlertSettingsRead read = read_alert_settings(data_dir_);
    if (read.state == FileState::unreadable) return false;
    alerts_.apply_settings(read.settings);
    return true;
}

bool CheckSession::finish(std::chrono::milliseconds limit) {
    history_.flush();
    return alerts_.drain_pushes(limit);
}

}  // namespace korvane
