// The monitor and check session of the command line's runs.
#include "cli/cli_monitor.h"

#include <vector>

#include "probes/probes.h"
#include "text/code_page.h"

namespace korvane {

MonitorSetup cli_monitor_setup(WatchTable& table, const CliEnvironment& env) {
    MonitorSetup setup;
    setup.table = &table;
    const PageProbes probes = marketplace_probes(env.probe_timeout_s);
    setup.fetch_item = probes.fetch_item;
    setup.fetch_coupon = probes.fetch_coupon;
    setup.clock = env.clock;
    return setup;
}

std::unique_ptr<CheckSession> open_logged_session(const std::filesystem::path& data_dir,
                                                  LineLog& lines, const std::string& notice_prefix,
                                                  LineLog& messages) {
    CheckSessionOptions options;
    options.on_notice = [&lines, notice_prefix](const Text& message) {
        lines.line(notice_prefix + utf8_from_gbk(message));
    };
    options.on_alerts = [&lines](const std::vector<AlertEvent>& events) {
        for (const AlertEvent& event : events)
            lines.line(alert_log_text(event));
    };
    auto session = std::make_unique<CheckSession>(data_dir, std::move(options));
    if (!session->reload_alert_settings()) {
        messages.line("设置文件无法读取：提醒按默认设置");
    }
    return session;
}

}  // namespace korvane
