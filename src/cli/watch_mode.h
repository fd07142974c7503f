// --watch: the monitor without a window until SIGINT or SIGTERM.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli/cli_log.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "control/monitor_controller.h"

namespace korvane {

// The controller of --watch: the marketplace probes, the run's clock, and the minutes of
// --interval or else of the settings file's 间隔 by the interval rule. A settings file that
// cannot be read, or a 间隔 the rule does not take, is said on `messages`.
ControllerOptions watch_controller_options(const CliOptions& options,
                                           const std::filesystem::path& data_dir,
                                           const CliEnvironment& env, LineLog& messages);

int run_watch(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
              std::ostream& err, const CliEnvironment& env);

}  // namespace korvane
