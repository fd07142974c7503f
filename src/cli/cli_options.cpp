// Parsing the command line's arguments and its help text.
#include "cli/cli_options.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "console/serve_address.h"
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
    product,
    serve,
    show_token,
    new_token,
    report,
    date,
    send
};

struct OptInfo {
    std::string_view name;
    Opt opt;
    bool takes_value;
};

// Searched front to back by find_option. Each Opt has exactly one entry except Opt::help, which
// has two spellings. The check for misplaced options after the loop reports the first entry whose
// opt matches.
constexpr std::array<OptInfo, 19> kOptions{{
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
    {"--serve", Opt::serve, true},
    {"--show-token", Opt::show_token, false},
    {"--new-token", Opt::new_token, false},
    {"--report", Opt::report, false},
    {"--date", Opt::date, true},
    {"--send", Opt::send, false},
}};

// "2026-12-13": a real calendar date, years 1970 to 9999.
std::optional<DateTime> parse_report_date(const std::string& value) {
    // The size and dash checks fix the layout. Because the size is exactly 10, the trailing %c
    // never gets a character, so a count of 3 means the three numbers were read.
    int year = 0, month = 0, day = 0;
    char end = 0;
    if (value.size() != 10 || value[4] != '-' || value[7] != '-' ||
        std::sscanf(value.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &end) != 3) {
        return std::nullopt;
    }
    // %d also accepts a sign or leading blanks, so each digit position is checked separately. For
    // example, "2026- 1-13" or "2026-+1-13" gets past sscanf but is refused here. The four-digit
    // year caps years at 9999.
    for (const size_t at : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (value[at] < '0' || value[at] > '9') return std::nullopt;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year},
                              std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() refuses impossible days such as 2026-02-30 or month 13.
    if (year < 1970 || !date.ok()) return std::nullopt;
    // The report day starts at midnight.
    return DateTime{year, month, day, 0, 0, 0};
}

// Returns nullptr for anything not in kOptions, including a stray value or a single-dash spelling
// other than -h.
const OptInfo* find_option(std::string_view name) {
    for (const OptInfo& info : kOptions) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

// The command an option selects, or none for the options that go with one.
CliCommand command_of(Opt opt) {
    // Reached only from parse_cli_args's default branch, after help and version have been handled
    // there. The none case covers --data-dir and the options that belong to a command.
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
        case Opt::show_token:
            return CliCommand::show_token;
        case Opt::new_token:
            return CliCommand::new_token;
        case Opt::report:
            return CliCommand::report;
        default:
            return CliCommand::none;
    }
}

// The command an option that goes with one belongs to; none for --data-dir (every command).
CliCommand owner_of(Opt opt) {
    // Each option that goes with a command maps to exactly one command. parse_cli_args records
    // these in order and checks them against the chosen command only after every argument is read.
    switch (opt) {
        case Opt::format:
        case Opt::dry_run:
        case Opt::no_pause:
            return CliCommand::check_once;
        case Opt::interval:
        case Opt::serve:
            return CliCommand::watch;
        case Opt::product:
            return CliCommand::export_history;
        case Opt::date:
        case Opt::send:
            return CliCommand::report;
        default:
            return CliCommand::none;
    }
}

// Used only in error messages. It is empty for none, help and version, which are never passed to
// it in those messages.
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
        case CliCommand::show_token:
            return "--show-token";
        case CliCommand::new_token:
            return "--new-token";
        case CliCommand::report:
            return "--report";
        default:
            return "";
    }
}

// The toolkit's own options, which it takes out of the arguments before the window reads
// them; it takes "--name" as "-name", and -style and -stylesheet also as "-style=fusion".
struct ToolkitOption {
    std::string_view name;  // without its dashes
    bool takes_value;
    // When set, the value may also be joined to the name in one argument after "=".
    bool value_after_equals;
};
constexpr std::array<ToolkitOption, 6> kToolkitOptions{{
    {"platform", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"reverse", false, false},
}};

// How many arguments from `args[i]` make one toolkit option; 0 when it is none (or lacks its
// value).
int toolkit_option_length(const std::vector<std::string_view>& args, size_t i) {
    // One leading dash is dropped from a double-dash argument, so "--style" is matched as
    // "-style".
    std::string_view arg = args[i];
    if (arg.rfind("--", 0) == 0) arg.remove_prefix(1);
    if (arg.rfind('-', 0) != 0) return 0;
    arg.remove_prefix(1);
    for (const ToolkitOption& option : kToolkitOptions) {
        // A valued option with no argument after it returns 0. For example, a lone "-style" at the
        // end makes the caller hand the arguments to the command line.
        if (arg == option.name) return !option.takes_value ? 1 : i + 1 < args.size() ? 2 : 0;
        // For "--stylesheet=a.qss", the "style" entry fails because the character after "style" is
        // 's', not '='. The "stylesheet" entry then matches and returns 1. "-style=" is refused
        // because its size is not greater than 6.
        if (option.value_after_equals && arg.size() > option.name.size() + 1 &&
            arg.rfind(option.name, 0) == 0 && arg[option.name.size()] == '=') {
            return 1;
        }
    }
    return 0;
}

}  // namespace

CliParse parse_cli_args(const std::vector<std::string>& args) {
    CliParse parse;
    CliOptions& o = parse.options;
    bool help = false;
    bool version = false;
    std::vector<std::string> seen;
    std::vector<Opt> extras;  // options that belong to a command, in order
    // Only the first error is kept, so the message names the earliest problem in argument order.
    // Parsing still continues so that help or version can override every error.
    const auto fail = [&](std::string error) {
        if (parse.error.empty()) parse.error = std::move(error);
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only double-dash arguments are split, and only at the first "=". So "--product=a=b"
        // gives the value "a=b", while "-h=x" is looked up whole and is unknown.
        const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, eq);
        const OptInfo* info = find_option(name);
        if (info == nullptr) {
            // A dash-led argument is an unknown option; anything else is a surplus argument.
            fail(arg.rfind('-', 0) == 0 ? "未知选项“" + name + "”" : "多余的参数“" + arg + "”");
            continue;
        }
        std::string value;
        if (info->takes_value) {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken even if it starts with a dash. For example,
                // "--data-dir --watch" makes "--watch" the directory.
                value = args[++i];
            } else {
                fail(name + " 缺少值");
                continue;
            }
            // An empty value such as "--format=" fails here but still goes through the switch
            // below. Any further message it causes there is dropped by fail.
            if (value.empty()) fail(name + " 缺少值");
        } else if (eq != std::string::npos) {
            fail(name + " 不带值");
            continue;
        }
        // -h and --help share one key, so "-h --help" counts as a repeat.
        const std::string key(info->name == "-h" ? "--help" : info->name);
        for (const std::string& s : seen) {
            if (s == key) fail(key + " 给了两次");
        }
        // A repeated option is still applied, and its last value wins. The repeat error already
        // keeps the parse from being ok.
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
                    fail("--format 只能是 table、csv 或 json，不能是“" + value + "”");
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
                // An empty value already failed above, so it is not reported a second time.
                if (!o.interval_minutes && !value.empty()) {
                    fail("--interval 须是 1 到 1440 的整数分钟，不能是“" + value + "”");
                }
                break;
            case Opt::product:
                o.product = value;
                break;
            case Opt::date:
                o.report_date = parse_report_date(value);
                if (!o.report_date)
                    fail("--date 须是 YYYY-MM-DD 形式的日期，不能是“" + value + "”");
                break;
            case Opt::send:
                o.send = true;
                break;
            case Opt::serve:
                if (!parse_serve_address(value)) {
                    fail("--serve 须是 [地址:]端口，地址为 IPv4 或方括号里的 IPv6，不能是“" +
                         value + "”");
                }
                // Kept even when invalid; the recorded error stops the run.
                o.serve = value;
                break;
            default: {
                const CliCommand command = command_of(info->opt);
                // Repeating the same command is caught by the duplicate check instead. Here only
                // two different commands clash.
                if (o.command != CliCommand::none && o.command != command) {
                    fail(std::string(command_option_name(o.command)) + " 和 " + key +
                         " 是两个命令，一次只能给一个");
                }
                o.command = command;
                // Only --export-table and --export-history take a value among the commands, and it
                // is the file.
                if (info->takes_value) o.export_file = value;
                break;
            }
        }
        // --data-dir has no owner, so it is never checked against the command.
        if (owner_of(info->opt) != CliCommand::none) extras.push_back(info->opt);
    }

    // Help comes before version when both are given. Either one wins over unknown options and
    // other errors.
    if (help || version) {
        // Asking for help or the version is never a usage error.
        parse.error.clear();
        o.command = help ? CliCommand::help : CliCommand::version;
        return parse;
    }
    if (!parse.ok()) return parse;
    if (o.command == CliCommand::none) {
        fail(
            "没有命令：请给出 --check-once、--watch、--export-table、--export-history、"
            "--report、--show-token 或 --new-token");
        return parse;
    }
    // For example, with "--watch --format csv", --format's owner is check_once, not watch. The
    // error then names --format and --check-once. Every misplaced option is checked, but fail
    // keeps only the first message.
    for (const Opt opt : extras) {
        const CliCommand owner = owner_of(opt);
        if (owner == o.command) continue;
        for (const OptInfo& info : kOptions) {
            if (info.opt == opt) {
                fail(std::string(info.name) + " 只能与 " + command_option_name(owner) + " 一起用");
                break;
            }
        }
    }
    return parse;
}

std::string cli_usage_text() {
    return "用法：korvane-monitor [--data-dir 目录] [命令 [选项]]";
}

bool wants_command_line(int argc, const char* const* argv) {
    // argv[0] is skipped; std::min keeps argc 0 from starting past the end.
    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    bool data_dir = false;
    bool hidden = false;
    for (size_t i = 0; i < args.size();) {
        const std::string_view arg = args[i];
        if (arg == "--hidden") {  // the window starts in the notification area
            // A second --hidden goes to the command line parser, which does not know --hidden and
            // refuses it.
            if (std::exchange(hidden, true)) return true;
            ++i;
            continue;
        }
        if (arg == "--data-dir" || arg.rfind("--data-dir=", 0) == 0) {
            // Its value is whatever follows. Given twice or without a value, the command
            // line's parser refuses it.
            const bool joined = arg != "--data-dir";
            // substr(11) starts just after "--data-dir=", so "--data-dir=/tmp" gives "/tmp".
            const std::string_view value = joined                ? arg.substr(11)
                                           : i + 1 < args.size() ? args[i + 1]
                                                                 : "";
            if (data_dir || value.empty()) return true;
            data_dir = true;
            i += joined ? 1 : 2;
            continue;
        }
        // Any argument that is neither of the above nor a complete toolkit option means the
        // command line is wanted.
        const int length = toolkit_option_length(args, i);
        if (length == 0) return true;
        i += static_cast<size_t>(length);
    }
    return false;
}

std::string cli_help_text(const std::string& data_dir_line) {
    // data_dir_line is placed between the data directory paragraph and the window paragraph.
    return cli_usage_text() + R"(

不带命令时打开窗口。数据目录里是 配置.ini、data2.db 和 history.sqlite3：--data-dir 给出的目录；
没有给出时，程序所在的目录里已有 data2.db 或 配置.ini，或程序在构建目录里运行，就是程序所在的
目录；否则是 $XDG_DATA_HOME/korvane-monitor（XDG_DATA_HOME 未设或不是绝对路径时为
~/.local/share/korvane-monitor），没有就建立，只有本人能读写。
)" + data_dir_line +
           R"(

窗口：同一个数据目录只开一个窗口，再次启动时把已开的窗口调到前面。
  --hidden                启动时只在通知区域（没有通知区域时最小化）

命令（不开窗口，不需要显示器）：
  --check-once            把列表的每一行检测一次，保存结果，输出各行
      --format F          table（默认，对齐的列）、csv（与 --export-table 相同）或 json
      --dry-run           不改动列表文件（检测历史和提醒照常）
      --no-pause          行与行之间不停顿一秒
  --watch                 监视，直到收到 SIGINT 或 SIGTERM；每轮、每条提醒各写一行日志
      --interval 分钟     两轮之间的分钟数，1 到 1440（默认为 配置.ini 的“间隔”，
                          没有有效的值时为 10）
      --serve [地址:]端口 同时开网页控制台（默认地址 127.0.0.1；端口 0 为任一空闲端口），
                          凭访问令牌登录；证书文件和私钥文件设在 配置.ini 的 [网页控制台]
  --report                输出今天到现在的每日报告（检测轮数、各状态的商品数、优惠券失效和恢复、
                          销量前 10、全天检测失败的商品）
      --date YYYY-MM-DD   那一天的报告
      --send              同时发到设了“推送日报=1”的推送渠道
  --show-token            显示网页控制台的访问令牌（没有时先生成一个）
  --new-token             换一个新的访问令牌，已登录的网页全部失效
  --export-table 文件     把列表写成 CSV 文件（UTF-8）
  --export-history 文件   把检测历史写成 CSV 文件（UTF-8）
      --product ID        只要这个商品 ID 的检测
  --help, -h              本说明
  --version               程序的版本

退出状态：0 完成（每一行都检测了，没有失败）；1 有一行检测失败，保存、导出或输出写不进去，
列表文件没能完整读入，或检测历史无法写入；2 参数有误（未知选项也是），或数据目录不能用
（不存在、无法读取，或正被另一个进程使用：--check-once 和 --watch 锁定数据目录，导出只读取）。
)";
}

}  // namespace korvane
