// Command-line arguments of any bytes (the input split at zero bytes): parsing never fails
// hard, a parse that is ok names a command, and an argument where an option belongs that is
// no option of the program (an unknown option or a stray word) is never ok, unless help or
// the version is asked for, which win over any mistake. The window opens only for arguments
// that make no command.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "fuzz_check.h"

using namespace korvane;

namespace {

constexpr std::string_view kFlags[] = {"--help",      "-h",        "--version",  "--check-once",
                                       "--watch",     "--dry-run", "--no-pause", "--show-token",
                                       "--new-token", "--report",  "--send"};
constexpr std::string_view kWithValue[] = {
    "--export-table", "--export-history", "--data-dir", "--format",
    "--interval",     "--product",        "--serve",    "--date"};

bool one_of(std::string_view word, const auto& list) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// The option an argument names: up to its "=" for a long option.
std::string_view option_name(std::string_view arg) {
    return arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('=')) : arg;
}

bool known_option(std::string_view arg) {
    const std::string_view name = option_name(arg);
    return one_of(name, kFlags) || one_of(name, kWithValue);
}

// Whether an argument may be the value of the one before it.
bool may_be_a_value(const std::vector<std::string>& args, size_t i) {
    return i > 0 && one_of(std::string_view(args[i - 1]), kWithValue);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty() && args.size() < 64) {
        const size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }

    const CliParse parse = parse_cli_args(args);
    FUZZ_CHECK(parse.ok() == parse.error.empty());
    if (parse.ok()) FUZZ_CHECK(parse.options.command != CliCommand::none);
    if (parse.options.interval_minutes) {
        FUZZ_CHECK(*parse.options.interval_minutes >= 1 && *parse.options.interval_minutes <= 1440);
    }

    const bool asks_help = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--help" || a == "-h" || a == "--version";
    });
    if (!asks_help) {
        for (size_t i = 0; i < args.size(); ++i) {
            if (known_option(args[i]) || may_be_a_value(args, i)) continue;
            FUZZ_CHECK_MSG(!parse.ok(), "argument %zu (%s) of %zu taken\n", i,
                           korvane::fuzz::hex(args[i]).c_str(), args.size());
        }
    }

    std::vector<const char*> argv{"korvane-monitor"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    const bool command_line = wants_command_line(static_cast<int>(argv.size()), argv.data());
    // Arguments that make a command never open the window instead.
    if (parse.ok() && !asks_help) FUZZ_CHECK(command_line);
    // The program name alone opens the window.
    if (args.empty()) FUZZ_CHECK(!command_line);
    return 0;
}
