// Printing and sending the daily report.
#include "cli/cli_report.h"

#include "alerts/alert_service.h"
#include "alerts/alert_settings_file.h"
#include "cli/cli_data_dir.h"
#include "cli/cli_log.h"
#include "files/file_failure_text.h"
#include "history/history_record.h"
#include "report/daily_report_reader.h"
#include "text/code_page.h"

namespace korvane {

// The span is derived, the history is read and the report is printed. Only with --send are the
// settings then read and the report pushed. The exit status is 2 for an unusable directory; a
// failure at any later step returns 1.
int run_report(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
               std::ostream& err, const CliEnvironment& env) {
    LineLog messages(err);
    if (!check_data_dir(data_dir, messages)) return kExitUsage;
    const DateTime now = env.clock();
    // A past day whole; today up to now.
    const ReportSpan span = options.report_date ? report_span_until(*options.report_date, now)
                                                : report_span_until(now, now);
    DailyReportRead read = read_daily_report(history_file_path(data_dir), span);
    if (!read.report) {
        messages.line("检测历史无法读取：" + read.error);
        return kExitFailed;
    }
    // One event serves both the printed text and the push, so both show the same report.
    const AlertEvent event = daily_report_event(std::move(*read.report), now);
    if (!write_output(out, utf8_from_gbk(daily_report_text(*event.report)) + "\n", messages)) {
        return kExitFailed;
    }
    if (!options.send) return kExitOk;

    const AlertSettingsRead settings = read_alert_settings(data_dir);
    // Only an unreadable file stops the run; in any other state the run goes on with
    // settings.settings.
    if (settings.state == FileState::unreadable) {
        messages.line_gbk(file_failure_text(settings.failure));
        return kExitFailed;
    }
    // Asked for now: quiet hours do not hold it.
    AlertService alerts(settings.settings,
                        [&](const AlertNotice& notice) { messages.line_gbk(notice.text); });
    // With no taking channel, the run fails before anything is raised, even though the report was
    // already printed.
    if (alerts.channels_taking(AlertKind::daily_report) == 0) {
        messages.line("没有推送渠道接收日报：请在 配置.ini 的 [推送1] … [推送5] 中设“推送日报=1”");
        return kExitFailed;
    }
    alerts.raise(event);
    // Waits up to env.push_drain_limit for the pushes to be delivered or fail for good.
    alerts.drain_pushes(env.push_drain_limit);
    const AlertSenderStatus status = alerts.push_status();
    // Any undelivered push makes the run exit 1, although the report was already printed.
    if (!status.all_delivered()) {
        messages.line_gbk(describe_undelivered(status, alerts.messages_per_window()));
        return kExitFailed;
    }
    messages.line("日报已发到 " + std::to_string(alerts.channels_taking(AlertKind::daily_report)) +
                  " 个推送渠道");
    return kExitOk;
}

}  // namespace korvane
