// The command line's arguments: which command, on which data directory, with which options;
// and whether a set of arguments asks for the command line at all rather than the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace korvane {

enum class CliCommand {
    none,
    help,
    version,
    check_once,
    watch,
    export_table,
    export_history,
    show_token,
    new_token,
    report
};
enum class RowFormat { table, csv, json };

struct CliOptions {
    CliCommand command = CliCommand::none;
    std::optional<std::string> data_dir;  // as given (files/data_dir_choice.h when absent)
    RowFormat format = RowFormat::table;  // --check-once
    bool dry_run = false;                 // --check-once: the list file is left as it was
    bool no_pause = false;                // --check-once: no pause between rows
    std::optional<int> interval_minutes;  // --watch: instead of the settings file's
    std::optional<std::string> serve;     // --watch: the web console's [ADDR:]PORT
    std::string export_file;              // --export-table / --export-history
    std::optional<std::string> product;   // --export-history: one product ID only
    std::optional<DateTime> report_date;  // --report: that day instead of today so far
    bool send = false;                    // --report: also to the channels that take it
};

struct CliParse {
    CliOptions options;
    std::string error;  // one line when the arguments do not make a command; empty otherwise
    bool ok() const { return error.empty(); }
};

// `args` without the program name. Options take their value as the next argument or after
// "=": --format json, --format=json.
CliParse parse_cli_args(const std::vector<std::string>& args);

// False only when every argument is one the window takes: `--data-dir DIR` (once, with a
// value), `--hidden` (once) and the toolkit's own -platform, -platformtheme, -plugin, -style,
// -stylesheet and -reverse. Anything else goes to the command line, whose parser refuses what it
// does not know: decided before the toolkit starts, which without a display would abort.
bool wants_command_line(int argc, const char* const* argv);

// The usage line, the --help text (UTF-8, several lines; it starts with the usage line, and
// tells the data folder a run would use with `data_dir_line`) and the --version line.
std::string cli_usage_text();
std::string cli_help_text(const std::string& data_dir_line);
std::string cli_version_text();
// The version alone ("1.1.0"; empty for a build without one).
std::string cli_version_number();

}  // namespace korvane
