// The controller of the command line's runs and the log of what it tells.
#include "cli/cli_monitor.h"

#include "text/code_page.h"

namespace korvane {

ControllerOptions cli_controller_options(const CliEnvironment& env) {
    ControllerOptions options;
    options.probe_timeout_s = env.probe_timeout_s;
    options.clock = env.clock;
    return options;
}

void LoggedNotices::alerts_raised(const std::vector<AlertEvent>& events) {
    for (const AlertEvent& event : events)
        lines_.line(alert_log_text(event), LogPriority::warning);
}

void LoggedNotices::notice(const Text& text) {
    lines_.line(notice_prefix_ + utf8_from_gbk(text), LogPriority::warning);
}

void reload_cli_alert_settings(MonitorController& control, LineLog& messages) {
    if (!control.session().reload_alert_settings()) {
        messages.line("设置文件无法读取：提醒按默认设置");
    }
}

}  // namespace korvane
