// Which arguments make which command, which are refused, and which start the window.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "cli/cli_run.h"
#include "console/serve_address.h"

namespace korvane {
namespace {

// Each case is parsed on its own and must succeed; command and format are both compared, so a case
// without --format shows that table is the default. Options work as "--name value" or
// "--name=value", --data-dir may come before the command, and the flags after it (--dry-run,
// --no-pause, --send) do not change which command is made.
TEST(CliOptions, ArgumentsMakeTheirCommand) {
    const struct {
        std::vector<std::string> args;
        CliCommand command;
        RowFormat format;
    } cases[] = {
        {{"--check-once"}, CliCommand::check_once, RowFormat::table},
        {{"--data-dir", "d", "--check-once", "--format", "csv"},
         CliCommand::check_once,
         RowFormat::csv},
        {{"--check-once", "--format=json", "--dry-run", "--no-pause"},
         CliCommand::check_once,
         RowFormat::json},
        {{"--watch", "--interval", "1"}, CliCommand::watch, RowFormat::table},
        {{"--export-table", "t.csv"}, CliCommand::export_table, RowFormat::table},
        {{"--export-history=h.csv", "--product", "42"},
         CliCommand::export_history,
         RowFormat::table},
        // Help and version win over anything else, mistakes included.
        {{"--watch", "--bogus", "--help"}, CliCommand::help, RowFormat::table},
        {{"-h"}, CliCommand::help, RowFormat::table},
        {{"--version", "--check-once"}, CliCommand::version, RowFormat::table},
        {{"--watch", "--serve", "8080"}, CliCommand::watch, RowFormat::table},
        {{"--show-token"}, CliCommand::show_token, RowFormat::table},
        {{"--data-dir", "d", "--new-token"}, CliCommand::new_token, RowFormat::table},
        {{"--report", "--date=2024-02-29", "--send"}, CliCommand::report, RowFormat::table},
    };
    // SCOPED_TRACE prints the argument list, so a failure names its case.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliParse parse = parse_cli_args(c.args);
        // ASSERT ends the test at the first refused case and prints the parser's own reason.
        ASSERT_TRUE(parse.ok()) << parse.error;
        EXPECT_EQ(parse.options.command, c.command);
        EXPECT_EQ(parse.options.format, c.format);
    }
    // This part checks the values the options carry, not only the command, with both the "=" and
    // the separate-value forms.
    const CliOptions o = parse_cli_args({"--data-dir=/x", "--watch", "--interval=15"}).options;
    EXPECT_EQ(o.data_dir, "/x");
    EXPECT_EQ(o.interval_minutes, 15);
    const CliOptions e = parse_cli_args({"--export-history", "h.csv", "--product=42"}).options;
    EXPECT_EQ(e.export_file, "h.csv");
    EXPECT_EQ(e.product, "42");
    const CliOptions d = parse_cli_args({"--check-once", "--dry-run", "--no-pause"}).options;
    EXPECT_TRUE(d.dry_run);
    EXPECT_TRUE(d.no_pause);
    const CliOptions r = parse_cli_args({"--report", "--date", "2024-02-29", "--send"}).options;
    // A --date value becomes a DateTime at midnight; 2024-02-29 is a leap day and must be taken.
    EXPECT_EQ(r.report_date, (DateTime{2024, 2, 29, 0, 0, 0}));
    EXPECT_TRUE(r.send);
}

// Each mistake must give exactly this one-line message, compared whole. An empty argument list
// names every command. "--foo=1" is reported by its name alone, without the "=1". An empty value
// after "=" counts as missing, like no value at all. A flag that takes no value refuses "=1". A
// repeated command, two commands, and an option that belongs to another command each have their
// own message.
TEST(CliOptions, MistakesAreOneLineEach) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{},
         "没有命令：请给出 --check-once、--watch、--export-table、--export-history、--report、"
         "--show-token 或 --new-token"},
        {{"--check-once", "x"}, "多余的参数“x”"},
        {{"--check-once", "--quick"}, "未知选项“--quick”"},
        {{"--check-once", "--foo=1"}, "未知选项“--foo”"},
        {{"-x"}, "未知选项“-x”"},
        {{"--check-once", "--format", "xml"}, "--format 只能是 table、csv 或 json，不能是“xml”"},
        {{"--check-once", "--format"}, "--format 缺少值"},
        {{"--check-once", "--format="}, "--format 缺少值"},
        {{"--check-once", "--dry-run=1"}, "--dry-run 不带值"},
        {{"--check-once", "--check-once"}, "--check-once 给了两次"},
        {{"--check-once", "--watch"}, "--check-once 和 --watch 是两个命令，一次只能给一个"},
        {{"--watch", "--interval", "ten"}, "--interval 须是 1 到 1440 的整数分钟，不能是“ten”"},
        {{"--watch", "--interval", "-1"}, "--interval 须是 1 到 1440 的整数分钟，不能是“-1”"},
        {{"--watch", "--dry-run"}, "--dry-run 只能与 --check-once 一起用"},
        {{"--export-table", "t.csv", "--product", "1"}, "--product 只能与 --export-history 一起用"},
        {{"--check-once", "--interval", "3"}, "--interval 只能与 --watch 一起用"},
        {{"--check-once", "--serve", "8080"}, "--serve 只能与 --watch 一起用"},
        {{"--show-token", "--new-token"}, "--show-token 和 --new-token 是两个命令，一次只能给一个"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The whole error string is compared, so any extra text fails the case.
        EXPECT_EQ(parse_cli_args(c.args).error, c.error);
    }
}

// --serve takes [ADDR:]PORT with a literal address; a host name or a port out of range is a
// usage error, not a console on some other address.
TEST(CliOptions, ServeTakesAnAddressAndAPort) {
    const struct {
        const char* value;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"[::1]:9000", true, "::1", 9000},
        {"localhost:8080", false, "", 0},
        {"65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"::1:80", false, "", 0},
        {"[::1]", false, "", 0},
        {"8080x", false, "", 0},
        {"1.2.3:80", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const CliParse parse = parse_cli_args({"--watch", "--serve", c.value});
        EXPECT_EQ(parse.ok(), c.ok) << parse.error;
        const std::optional<ServeAddress> address = parse_serve_address(c.value);
        // ASSERT so that host and port are never read from an empty optional.
        ASSERT_EQ(address.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    // The settings file may hold any byte: a host is read whole, not up to a NUL in it.
    using namespace std::string_literals;
    EXPECT_FALSE(parse_serve_address("127.0.0.1\0junk:8080"s));
    EXPECT_FALSE(parse_serve_address("127.0.0.1\0:::8080"s));
    EXPECT_FALSE(parse_serve_address("[::1\0junk]:8080"s));
    EXPECT_TRUE(parse_serve_address("127.0.0.9:1")->loopback());
    EXPECT_TRUE(parse_serve_address("[::1]:1")->loopback());
    EXPECT_FALSE(parse_serve_address("0.0.0.0:1")->loopback());
    EXPECT_FALSE(parse_serve_address("[::]:1")->loopback());
    // url(true) gives the https form and keeps the brackets around an IPv6 host.
    EXPECT_EQ(parse_serve_address("[::1]:8080")->url(true), "https://[::1]:8080/");
}

// --interval takes the window's whole minutes from 1 to 1440; anything else is a usage error,
// never a pass after pass without a pause.
TEST(CliOptions, IntervalIsOneTo1440MinutesAndAnythingElseIsAUsageError) {
    // A nullopt minutes value means the value is refused. "99999999999" does not fit in an int and
    // must still be refused, not wrapped into some other number.
    const struct {
        const char* value;
        std::optional<int> minutes;  // nullopt: refused
    } cases[] = {
        {"1", 1},
        {"1440", 1440},
        {"0", std::nullopt},
        {"1441", std::nullopt},
        {"0.5", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const CliParse parse = parse_cli_args({"--watch", "--interval", c.value});
        // A refused value must leave interval_minutes empty, so no number reaches the options.
        EXPECT_EQ(parse.options.interval_minutes, c.minutes);
        if (c.minutes) {
            EXPECT_TRUE(parse.ok()) << parse.error;
            continue;
        }
        // A refused value also goes through run_cli, which must end with kExitUsage and write
        // nothing on standard output.
        std::ostringstream out, err;
        EXPECT_EQ(run_cli({"--watch", "--interval", c.value}, out, err), kExitUsage);
        EXPECT_EQ(out.str(), "");
        // rfind(prefix, 0) == 0 is a starts-with test: standard error must begin with the program
        // name and the message, and whatever follows is left open here.
        EXPECT_EQ(
            err.str().rfind(std::string("korvane-monitor: --interval 须是 1 到 1440 的整数分钟，"
                                        "不能是“") +
                                c.value + "”",
                            0),
            0u)
            << err.str();
    }
}

// The window gets only arguments it takes; everything else goes to the command line, whose
// parser refuses what it does not know, with or without a display.
TEST(CliOptions, OnlyWindowArgumentsStartTheWindow) {
    // true means the command line takes the arguments; false means the window starts. Toolkit
    // options such as -platform, -style, -stylesheet= and -reverse, plus one --hidden, go to the
    // window. A repeated --hidden, a value on it, or any command goes to the command line. After
    // --data-dir the next argument is always the directory, even "--watch". A toolkit option with
    // no value, or an unknown one such as "-stylefoo", goes to the command line, so its parser
    // reports the mistake.
    const struct {
        std::vector<const char*> argv;
        bool command_line;
    } cases[] = {
        {{"prog"}, false},
        {{"prog", "--data-dir", "d"}, false},
        {{"prog", "--data-dir=d"}, false},
        {{"prog", "--data-dir", "--watch"}, false},  // a directory named so
        {{"prog", "-platform", "offscreen"}, false},
        {{"prog", "--platform", "offscreen", "--data-dir", "d"}, false},
        {{"prog", "-style", "fusion", "-stylesheet=a.qss", "-reverse"}, false},
        {{"prog", "--hidden"}, false},
        {{"prog", "--hidden", "--data-dir", "d"}, false},
        {{"prog", "--data-dir=d", "--hidden", "-platform", "offscreen"}, false},
        {{"prog", "--hidden", "--hidden"}, true},
        {{"prog", "--hidden=1"}, true},
        {{"prog", "-hidden"}, true},
        {{"prog", "--hidden", "--watch"}, true},
        {{"prog", "--style=fusion", "-platformtheme", "gtk3", "-plugin", "p"}, false},
        {{"prog", "--data-dir", "d", "--check-once"}, true},
        {{"prog", "--watch"}, true},
        {{"prog", "--export-history=h.csv"}, true},
        {{"prog", "--help"}, true},
        {{"prog", "--version"}, true},
        {{"prog", "--format", "json"}, true},
        // Mistakes, which the window's toolkit would abort on without a display.
        {{"prog", "--chek-once"}, true},
        {{"prog", "-x"}, true},
        {{"prog", "--foo=1"}, true},
        {{"prog", "--data-dir", "d", "stray"}, true},
        {{"prog", "-platform"}, true},
        {{"prog", "-style="}, true},
        {{"prog", "-stylefoo"}, true},
        {{"prog", "--data-dir"}, true},
        {{"prog", "--data-dir="}, true},
        {{"prog", "--data-dir", "a", "--data-dir", "b"}, true},
        {{"prog", "-?"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.argv));
        // The count and pointer are passed the way main receives them; the vector has no trailing
        // null entry.
        EXPECT_EQ(wants_command_line(static_cast<int>(c.argv.size()), c.argv.data()),
                  c.command_line);
    }
}

}  // namespace
}  // namespace korvane
