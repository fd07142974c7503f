// Parsing the command line's arguments and its help text.
#include "cli/cli_options.h"

#include <array>
#include <string_view>

#include "monitor/check_interval.h"

namespace korvane {
namespace {

enum class Opt {
    help,
    version,
    check_once,
    watch,
    export_table,
    export_history,
    data_dir,
    format,
    dry_run,
    no_pause,
    interval,
    product
};

struct OptInfo {
    std::string_view name;
    Opt opt;
    bool takes_value;
};

constexpr std::array<OptInfo, 13> kOptions{{
    {"--help", Opt::help, false},
    {"-h", Opt::help, false},
    {"--version", Opt::version, false},
    {"--check-once", Opt::check_once, false},
    {"--watch", Opt::watch, false},
    {"--export-table", Opt::export_table, true},
    {"--export-history", Opt::export_history, true},
    {"--data-dir", Opt::data_dir, true},
    {"--format", Opt::format, true},
    {"--dry-run", Opt::dry_run, false},
    {"--no-pause", Opt::no_pause, false},
    {"--interval", Opt::interval, true},
    {"--product", Opt::product, true},
}};

const OptInfo* find_option(std::string_view name) {
    for (const OptInfo& info : kOptions) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

// The command an option selects, or none for the options that go with one.
CliCommand command_of(Opt opt) {
    switch (opt) {
        case Opt::help:
            return CliCommand::help;
        case Opt::version:
            return CliCommand::version;
        case Opt::check_once:
            return CliCommand::check_once;
        case Opt::watch:
            return CliCommand::watch;
        case Opt::export_table:
            return CliCommand::export_table;
        case Opt::export_history:
            return CliCommand::export_history;
        default:
            return CliCommand::none;
    }
}

// The command an option that goes with one belongs to; none for --data-dir (every command).
CliCommand owner_of(Opt opt) {
    switch (opt) {
        case Opt::format:
        case Opt::dry_run:
        case Opt::no_pause:
            return CliCommand::check_once;
        case Opt::interval:
            return CliCommand::watch;
        case Opt::product:
            return CliCommand::export_history;
        default:
            return CliCommand::none;
    }
}

const char* command_option_name(CliCommand command) {
    switch (command) {
        case CliCommand::check_once:
            return "--check-once";
        case CliCommand::watch:
            return "--watch";
        case CliCommand::export_table:
            return "--export-table";
        case CliCommand::export_history:
            return "--export-history";
        default:
            return "";
    }
}

}  // namespace

CliParse parse_cli_args(const std::vector<std::string>& args) {
    CliParse parse;
    CliOptions& o = parse.options;
    bool help = false;
    bool version = false;
    std::vector<std::string> seen;
    std::vector<Opt> extras;  // options that belong to a command, in order
    const auto fail = [&](std::string error) {
        if (parse.error.empty()) parse.error = std::move(error);
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const OptInfo* info = find_option(name);
        if (info == nullptr) {
            fail(arg.rfind('-', 0) == 0 ? "unknown option '" + name + "'"
                                        : "unexpected argument '" + arg + "'");
            continue;
        }
        std::string value;
        if (info->takes_value) {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                fail(name + " needs a value");
                continue;
            }
            if (value.empty()) fail(name + " needs a value");
        } else if (eq != std::string::npos) {
            fail(name + " takes no value");
            continue;
        }
        const std::string key(info->name == "-h" ? "--help" : info->name);
        for (const std::string& s : seen) {
            if (s == key) fail(key + " given twice");
        }
        seen.push_back(key);

        switch (info->opt) {
            case Opt::help:
                help = true;
                break;
            case Opt::version:
                version = true;
                break;
            case Opt::data_dir:
                o.data_dir = value;
                break;
            case Opt::format:
                if (value == "table") {
                    o.format = RowFormat::table;
                } else if (value == "csv") {
                    o.format = RowFormat::csv;
                } else if (value == "json") {
                    o.format = RowFormat::json;
                } else {
                    fail("--format is table, csv or json, not '" + value + "'");
                }
                break;
            case Opt::dry_run:
                o.dry_run = true;
                break;
            case Opt::no_pause:
                o.no_pause = true;
                break;
            case Opt::interval:
                // The interval rule of the window and the settings file, without their default:
                // a mistyped option is said, not silently replaced.
                o.interval_minutes = parse_interval_minutes(value);
                if (!o.interval_minutes && !value.empty()) {
                    fail("--interval is a whole number of minutes from 1 to 1440, not '" + value +
                         "'");
                }
                break;
            case Opt::product:
                o.product = value;
                break;
            default: {
                const CliCommand command = command_of(info->opt);
                if (o.command != CliCommand::none && o.command != command) {
                    fail(std::string(command_option_name(o.command)) + " and " + key +
                         " are separate commands");
                }
                o.command = command;
                if (info->takes_value) o.export_file = value;
                break;
            }
        }
        if (owner_of(info->opt) != CliCommand::none) extras.push_back(info->opt);
    }

    if (help || version) {
        // Asking for help or the version is never a usage error.
        parse.error.clear();
        o.command = help ? CliCommand::help : CliCommand::version;
        return parse;
    }
    if (!parse.ok()) return parse;
    if (o.command == CliCommand::none) {
        fail("no command: give --check-once, --watch, --export-table or --export-history");
        return parse;
    }
    for (const Opt opt : extras) {
        const CliCommand owner = owner_of(opt);
        if (owner == o.command) continue;
        for (const OptInfo& info : kOptions) {
            if (info.opt == opt) {
                fail(std::string(info.name) + " goes with " + command_option_name(owner) + " only");
                break;
            }
        }
    }
    return parse;
}

bool wants_command_line(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--data-dir") {
            ++i;  // its value, whatever it looks like
            continue;
        }
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string_view::npos;
        const OptInfo* info = find_option(arg.substr(0, eq));
        if (info != nullptr && info->opt != Opt::data_dir) return true;
    }
    return false;
}

std::string cli_help_text() {
    return R"(Usage: korvane-monitor [--data-dir DIR] [COMMAND [OPTIONS]]

Without a command the window opens. DIR holds 配置.ini, data2.db and history.sqlite3
(default: the program's directory).

Commands (no window, no display needed):
  --check-once          check every row of the list once, save the results, print the rows
      --format F        table (default), csv (as the table export) or json
      --dry-run         leave the list file as it was (history and alerts still go)
      --no-pause        no one-second pause between rows
  --watch               monitor until SIGINT or SIGTERM; one log line per pass and alert
      --interval MIN    minutes between passes, 1 to 1440 (default: the settings file's
                        间隔, or 10 without a valid one)
  --export-table FILE   write the list as CSV (UTF-8)
  --export-history FILE write the check history as CSV (UTF-8)
      --product ID      only the checks of this product ID
  --help, -h            this text
  --version             the program's version

Exit status: 0 done (every row checked, none failed); 1 a row's check, a save or an export
failed; 2 wrong arguments, or the data directory cannot be used (missing, unreadable, or in
use by another process: --check-once and --watch take the directory's lock, the exports
only read).
)";
}

}  // namespace korvane
