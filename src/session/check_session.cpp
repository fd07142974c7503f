// The history writer and the alert service behind one row-check entry point.
#include "session/check_session.h"

#include <utility>

#include "alerts/alert_settings_file.h"
#include "files/path_text.h"
#include "history/history_record.h"
#include "shell/settings_file.h"
#include "text/code_page.h"

namespace korvane {
namespace {

HistoryWriterOptions history_options(const std::filesystem::path& data_dir,
                                     const CheckSessionOptions& options) {
    // The caller's options are copied, then retention and both notice callbacks are overwritten.
    HistoryWriterOptions out = options.history;
    out.retention_days = read_history_retention_days(data_dir);
    out.on_error = options.on_notice;
    out.on_recovered = options.on_notice;
    return out;
}

// No on_notice gives the sender an empty callback; otherwise only the notice's text is passed on.
AlertSender::NoticeCallback push_notices(const CheckSessionOptions& options) {
    if (!options.on_notice) return {};
    return [on_notice = options.on_notice](const AlertNotice& notice) { on_notice(notice.text); };
}

}  // namespace

// options_ and data_dir_ are declared before history_ and alerts_, so both are set before those
// constructors read them.
CheckSession::CheckSession(std::filesystem::path data_dir, CheckSessionOptions options)
    : data_dir_(std::move(data_dir)),
      options_(std::move(options)),
      history_(history_file_path(data_dir_), history_options(data_dir_, options_)),
      alerts_(read_alert_settings(data_dir_).settings, push_notices(options_),
              options_.alert_sender) {}

CheckSession::~CheckSession() = default;

void CheckSession::restore_alert_states() {
    // Exactly once, by whichever thread first hands in a check or ends a pass; the others block
    // until the restore is done.
    std::call_once(restored_, [this] { alerts_.restore(history_.take_alert_states()); });
}

void CheckSession::on_row_result(const RowCheckResult& result) {
    restore_alert_states();
    // The alerts see the result first, so the history stores the alert state this check left
    // behind.
    AlertObservation seen = alerts_.on_row_checked(result);
    history_.record(result, seen.state);
    if (!seen.events.empty() && options_.on_alerts) options_.on_alerts(seen.events);
}

void CheckSession::raise_alert(const AlertEvent& event) {
    if (alerts_.raise(event) && options_.on_alerts) options_.on_alerts({event});
}

void CheckSession::on_pass_done(const WatchTable& table) {
    restore_alert_states();
    // Rows the alerts forget are removed from the history's stored alert states too, before the
    // pass is ended.
    history_.forget_alert_rows(alerts_.forget_absent(table));
    history_.end_pass();
}

bool CheckSession::reload_alert_settings() {
    const AlertSettingsRead read = read_alert_settings(data_dir_);
    // Only an unreadable file keeps the old settings; any other outcome applies what
    // read_alert_settings returned.
    if (read.state == FileState::unreadable) return false;
    alerts_.apply_settings(read.settings);
    return true;
}

SessionEnd CheckSession::finish(std::chrono::milliseconds limit) {
    SessionEnd end;
    // Flushing first means failed() and the counts below cover every check handed in.
    history_.flush();
    if (history_.failed()) {
        end.history_written = false;
        end.history_problem = text_concat(
            {gbk("检测历史有 "), std::to_string(history_.dropped() + history_.waiting()),
             gbk(" 条检测记录未能写入（"), text_from_path(history_file_path(data_dir_)), gbk("："),
             gbk_from_utf8(history_.last_error()), gbk("）")});
    }
    // `limit` bounds only this wait for the pushes; the history flush above takes no limit.
    alerts_.drain_pushes(limit);
    const AlertSenderStatus pushes = alerts_.push_status();
    if (!pushes.all_delivered()) {
        end.pushes_delivered = false;
        end.push_problem = describe_undelivered(pushes, alerts_.messages_per_window());
    }
    return end;
}

}  // namespace korvane
