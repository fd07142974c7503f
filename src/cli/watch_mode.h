// --watch: the monitor without a window until SIGINT or SIGTERM.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"

namespace korvane {

int run_watch(const CliOptions& options, const std::filesystem::path& data_dir, std::ostream& out,
              std::ostream& err, const CliEnvironment& env);

}  // namespace korvane
