// Arguments to command.
#include "cli/cli_run.h"

#include <csignal>
#include <iostream>

#include "cli/check_once.h"
#include "cli/cli_data_dir.h"
#include "cli/cli_exports.h"
#include "cli/cli_log.h"
#include "cli/cli_options.h"
#include "cli/cli_token.h"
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
    switch (options.command) {
        case CliCommand::help:
            return write_output(out, cli_help_text(), messages) ? kExitOk : kExitFailed;
        case CliCommand::version:
            return write_output(out, cli_version_text() + "\n", messages) ? kExitOk : kExitFailed;
        case CliCommand::check_once:
            return run_check_once(options, cli_data_dir(given), out, err, env);
        case CliCommand::watch:
            return run_watch(options, cli_data_dir(given), out, err, env);
        case CliCommand::export_table:
            return run_export_table(options, cli_data_dir(given), out, err);
        case CliCommand::export_history:
            return run_export_history(options, cli_data_dir(given), out, err);
        case CliCommand::show_token:
            return run_show_token(cli_data_dir(given), out, err);
        case CliCommand::new_token:
            return run_new_token(cli_data_dir(given), out, err);
        case CliCommand::none:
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
    return run_cli(args, std::cout, std::cerr);
}

}  // namespace korvane
