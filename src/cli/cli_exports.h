// --export-table and --export-history: CSV files from the data directory. They only read it,
// so they run beside a window or a --watch on the same directory.
#pragma once

#include <filesystem>
#include <ostream>

#include "cli/cli_options.h"

namespace korvane {

int run_export_table(const CliOptions& options, const std::filesystem::path& data_dir,
                     std::ostream& out, std::ostream& err);
int run_export_history(const CliOptions& options, const std::filesystem::path& data_dir,
                       std::ostream& out, std::ostream& err);

}  // namespace korvane
