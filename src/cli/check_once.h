// --check-once: one pass of the monitor over the list file's rows, then the rows printed.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli/cli_options.h"
#include "cli/cli_run.h"

namespace korvane {

int run_check_once(const CliOptions& options, const std::filesystem::path& data_dir,
                   std::ostream& out, std::ostream& err, const CliEnvironment& env);

}  // namespace korvane
