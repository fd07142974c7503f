// --report: the daily report of a day from the history, printed, and with --send pushed to
// the channels that take it. It only reads the data directory, so it runs beside a window
// or a --watch.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"

namespace korvane {

int run_report(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
               std::ostream& err, const CliEnvironment& env);

}  // namespace korvane
