// The command line's arguments: which command, on which data directory, with which options;
// and whether a set of arguments asks for the command line at all rather than the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane {

enum class CliCommand { none, help, version, check_once, watch, export_table, export_history };
enum class RowFormat { table, csv, json };

struct CliOptions {
    CliCommand command = CliCommand::none;
    std::optional<std::string> data_dir;  // as given; the program's directory when absent
    RowFormat format = RowFormat::table;  // --check-once
    bool dry_run = false;                 // --check-once: the list file is left as it was
    bool no_pause = false;                // --check-once: no pause between rows
    std::optional<int> interval_minutes;  // --watch: instead of the settings file's
    std::string export_file;              // --export-table / --export-history
    std::optional<std::string> product;   // --export-history: one product ID only
};

struct CliParse {
    CliOptions options;
    std::string error;  // one line when the arguments do not make a command; empty otherwise
    bool ok() const { return error.empty(); }
};

// `args` without the program name. Options take their value as the next argument or after
// "=": --format json, --format=json.
CliParse parse_cli_args(const std::vector<std::string>& args);

// True when the arguments name any command-line option; `--data-dir DIR` alone (and the
// toolkit's own options) start the window.
bool wants_command_line(int argc, const char* const* argv);

// The --help text (UTF-8, several lines) and the --version line.
std::string cli_help_text();
std::string cli_version_text();

}  // namespace korvane
