// What --check-once and --watch set up alike: the monitor over the loaded table with the
// marketplace probes and the run's clock, and the check session whose notices and alert
// events become lines of a log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli_log.h"
#include "cli/cli_run.h"
#include "monitor/monitor_cycle.h"
#include "session/check_session.h"
#include "watchlist/watch_table.h"

namespace korvane {

MonitorSetup cli_monitor_setup(WatchTable& table, const CliEnvironment& env);

// Notices go to `lines` after `notice_prefix`, alert events one line each. Alert settings that
// cannot be read are said on `messages`; the alerts then keep their defaults.
std::unique_ptr<CheckSession> open_logged_session(const std::filesystem::path& data_dir,
                                                  LineLog& lines, const std::string& notice_prefix,
                                                  LineLog& messages);

}  // namespace korvane
