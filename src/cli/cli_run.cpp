// Arguments to command.
#include "cli/cli_run.h"

#include <csignal>
#include <iostream>

#include "cli/check_once.h"
#include "cli/cli_data_dir.h"
#include "cli/cli_exports.h"
#include "cli/cli_log.h"
#include "cli/cli_options.h"
#include "cli/cli_report.h"
#include "cli/cli_token.h"
#include "cli/journal_stream.h"
#include "cli/watch_mode.h"

namespace korvane {

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const CliEnvironment& env) {
    const CliParse parse = parse_cli_args(args);
    LineLog messages(err);
    if (!parse.ok()) {
        messages.line(parse.error);
        write_flushed(err, cli_usage_text() + "（说明见 --help）\n");
        return kExitUsage;
    }
    const CliOptions& options = parse.options;
    const std::string* given = options.data_dir ? &*options.data_dir : nullptr;
    const DataDirChoice choice = choose_data_dir(given);
    switch (options.command) {
        case CliCommand::help:
            return write_output(out, cli_help_text(data_dir_line(choice)), messages) ? kExitOk
                                                                                     : kExitFailed;
        case CliCommand::version:
            return write_output(out, cli_version_text() + "\n", messages) ? kExitOk : kExitFailed;
        case CliCommand::none:
            return kExitUsage;
        default:
            break;
    }
    // Every command from here on works in the data directory.
    const std::optional<std::filesystem::path> dir = cli_data_dir(choice, messages);
    if (!dir) return kExitUsage;
    switch (options.command) {
        case CliCommand::check_once:
            return run_check_once(options, *dir, out, err, env);
        case CliCommand::watch:
            return run_watch(options, *dir, out, err, env);
        case CliCommand::export_table:
            return run_export_table(options, *dir, out, err);
        case CliCommand::export_history:
            return run_export_history(options, *dir, out, err);
        case CliCommand::report:
            return run_report(options, *dir, out, err, env);
        case CliCommand::show_token:
            return run_show_token(*dir, out, err);
        case CliCommand::new_token:
            return run_new_token(*dir, out, err);
        default:
            break;
    }
    return kExitUsage;
}

int run_command_line(int argc, char** argv) {
#ifndef _WIN32
    // A reader of the output that goes away (a pipe into `head`, a log collector that
    // stopped) makes writes fail with EPIPE, which the run reports, rather than ending the
    // process mid-run: a --watch still saves, writes the history and sends its alerts.
    signal(SIGPIPE, SIG_IGN);
#endif
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    CliEnvironment env;
    env.out_to_journal = fd_is_journal_stream(1);
    env.err_to_journal = fd_is_journal_stream(2);
    return run_cli(args, std::cout, std::cerr, env);
}

}  // namespace korvane
