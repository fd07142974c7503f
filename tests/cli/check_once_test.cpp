// --check-once in this process against the loopback marketplace: the printed rows, the saved
// list file, the history and alerts of the pass, and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>

#include "cli_fixture.h"
#include "files/data_dir_lock.h"
#include "support/file_faults.h"
#include "watchlist/table_csv.h"

namespace korvane {
namespace {

using test::CliRun;

class CheckOnceTest : public test::CliFixture {
  protected:
    // The coupon link as the program prints it for an activity id, on the fixture's host with
    // seller 9, for comparing the JSON output.
    std::string link(const std::string& activity) const {
        return "http://" + host() + "/shop/coupon.htm?activityId=" + activity + "&sellerId=9";
    }
    // The whole file as raw bytes, opened in binary so a BOM and CRLF line ends are compared as
    // written; a file that cannot be opened reads as an empty string.
    static std::string read_bytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(CheckOnceTest, JsonPrintsEveryRowAsCheckedAndThePassIsSavedRecordedAndAlerted) {
    // The first title holds quotes, which the JSON output must escape as \". The second row is
    // written with two more fields, and its claimed_now and rate are the 6 and 50 it was written
    // with.
    write_rows({{"纯棉T恤 \"经典\"", "130", "8"}, {"保温杯", "120", "gone", "6", "50"}});
    const CliRun r = run({"--check-once", "--format", "json", "--no-pause"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"row\": 1, \"title\": \"纯棉T恤 \\\"经典\\\"\", \"product_id\": \"130\", "
              "\"coupon_link\": \"" +
                  link("8") +
                  "\", \"sales_at_add\": \"100\", \"sales_now\": \"130\", \"sold\": \"30\", "
                  "\"claimed_at_add\": \"5\", \"claimed_now\": \"8\", \"rate\": \"375\", "
                  "\"state\": \"状态正常\", \"checked_at\": \"2026-12-12T14:05:00+08:00\"},\n"
                  "  {\"row\": 2, \"title\": \"保温杯\", \"product_id\": \"120\", "
                  "\"coupon_link\": \"" +
                  link("gone") +
                  "\", \"sales_at_add\": \"100\", \"sales_now\": \"120\", \"sold\": \"20\", "
                  "\"claimed_at_add\": \"5\", \"claimed_now\": \"6\", \"rate\": \"50\", "
                  "\"state\": \"优惠券不存在,或领光\", \"checked_at\": "
                  "\"2026-12-12T14:05:00+08:00\"}\n"
                  "]\n");
    // The gone coupon is an alert; nothing else is said.
    EXPECT_EQ(r.err, "korvane-monitor: 提醒 coupon_gone 120 保温杯：优惠券失效\n");

    // The saved list file keeps its texts in GBK. The check moment that JSON gives in ISO form
    // with +08:00 is stored here in the Chinese date form.
    const auto saved = saved_table();
    ASSERT_EQ(saved->row_count(), 2);
    EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
    EXPECT_EQ(saved->get_cell(0, kColRate), "375");
    EXPECT_EQ(saved->get_cell(1, kColState), gbk("优惠券不存在,或领光"));
    EXPECT_EQ(saved->get_cell(1, kColSalesNow), "120");
    EXPECT_EQ(saved->get_cell(1, kColCheckTime), gbk("2026年12月12日14时5分"));

    // Each product's history holds one line for the pass: the check time and the state read.
    EXPECT_EQ(history_of("130"), (std::vector<std::string>{"2026-12-12T14:05:00+08:00 状态正常"}));
    EXPECT_EQ(history_of("120"),
              (std::vector<std::string>{"2026-12-12T14:05:00+08:00 优惠券不存在,或领光"}));
}

TEST_F(CheckOnceTest, ExitStatusSaysWhetherEveryRowWasChecked) {
    const struct {
        const char* name;
        std::vector<test::StartRow> rows;
        int status;
        const char* err;           // expected on standard error
        const char* second_state;  // of the second row after the run
    } cases[] = {
        {"all fine", {{"a", "130", "8"}, {"b", "120", "gone"}}, 0, "", "优惠券不存在,或领光"},
        // The failed row keeps its figures and reads 检测失败.
        {"an item page stays unreadable",
         {{"a", "130", "8"}, {"b", "bad", "3"}},
         1,
         "korvane-monitor: 2 行中有 1 行检测失败\n",
         "检测失败"},
        {"no rows", {}, 0, "", nullptr},
    };
    // Each case writes its own rows and removes the history, so what an earlier case recorded
    // cannot change this case's alerts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_rows(c.rows);
        std::filesystem::remove(history_file_path(dir()));
        // Only the coupon_gone alert of the first case; strip alert lines to compare the rest.
        CliRun r = run({"--check-once", "--no-pause", "--format=json"});
        std::string err;
        // Only the standard-error lines without ": 提醒 " are kept, so the comparison covers the
        // non-alert messages alone.
        for (size_t at = 0; at < r.err.size();) {
            const size_t end = r.err.find('\n', at) + 1;
            const std::string line = r.err.substr(at, end - at);
            if (line.find(": 提醒 ") == std::string::npos) err += line;
            at = end;
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(err, c.err);
        // The JSON array takes one line for "[" and one for "]" plus one per row, so 2 rows give 4
        // lines. With no rows it prints a single line, and an empty output counts as 0.
        EXPECT_EQ(r.out.empty() ? 0 : std::count(r.out.begin(), r.out.end(), '\n'),
                  static_cast<long>(c.rows.size()) + (c.rows.empty() ? 1 : 2));
        const auto saved = saved_table();
        EXPECT_EQ(saved->row_count(), static_cast<int>(c.rows.size()));
        // The no-rows case has no second row, so its state checks are skipped.
        if (c.second_state) {
            EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
            EXPECT_EQ(saved->get_cell(1, kColState), gbk(c.second_state));
        }
    }
}

// Each case must exit 2 with nothing on standard output and the program name before the message.
// Option errors end with the usage line, while the two data-directory errors do not.
TEST_F(CheckOnceTest, UsageErrorsAndUnusableDataDirectoriesExitWithTwo) {
    write_rows({{"a", "130", "8"}});
    const std::string file = (dir() / "plain-file").string();
    std::ofstream(file) << "x";
    const std::string usage =
        "用法：korvane-monitor [--data-dir 目录] [命令 [选项]]（说明见 --help）\n";
    const struct {
        const char* name;
        // Cases that give their own --data-dir, or test a bare option, set add_data_dir to false.
        std::vector<std::string> args;  // with --data-dir DIR in front unless it is given
        bool add_data_dir;
        std::string err;
    } cases[] = {
        {"unknown option", {"--check-once", "--fast"}, true, "未知选项“--fast”\n" + usage},
        {"misspelt command", {"--chek-once"}, true, "未知选项“--chek-once”\n" + usage},
        {"unknown short option", {"-x"}, false, "未知选项“-x”\n" + usage},
        {"unknown option with a value", {"--foo=1"}, false, "未知选项“--foo”\n" + usage},
        {"unknown format",
         {"--check-once", "--format", "xml"},
         true,
         "--format 只能是 table、csv 或 json，不能是“xml”\n" + usage},
        {"option of another command",
         {"--check-once", "--interval", "5"},
         true,
         "--interval 只能与 --watch 一起用\n" + usage},
        {"two commands",
         {"--check-once", "--watch"},
         true,
         "--check-once 和 --watch 是两个命令，一次只能给一个\n" + usage},
        {"no command",
         {"--no-pause"},
         true,
         "没有命令：请给出 --check-once、--watch、--export-table、--export-history、"
         "--report、--show-token 或 --new-token\n" +
             usage},
        {"missing value", {"--check-once", "--data-dir"}, false, "--data-dir 缺少值\n" + usage},
        {"missing directory",
         {"--data-dir", file + "-none", "--check-once"},
         false,
         "数据目录“" + file + "-none”不存在\n"},
        {"directory is a file",
         {"--data-dir", file, "--check-once"},
         false,
         "数据目录“" + file + "”不是文件夹\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args, c.add_data_dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "korvane-monitor: " + c.err);
    }
    // No usage error may reach the marketplace.
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CheckOnceTest, APartlyReadListOrAHistoryThatCannotBeWrittenIsCheckedAndFails) {
    const struct {
        const char* name;
        std::function<void()> arrange;  // after a list file of one row is written
        const char* said;               // on standard error
    } cases[] = {
        {"a record of the list file is incomplete", [this] { add_incomplete_record(); },
         "“data2.db”没有完整读入：1 条记录不完整，未载入。"},
        {"the history cannot be written", [this] { block_history(); }, "检测历史无法写入（"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes the history path away whatever it is, so each case starts with no
        // history.
        std::filesystem::remove_all(history_file_path(dir()));
        write_rows({{"a", "130", "8"}});
        c.arrange();
        const CliRun r = run({"--check-once", "--no-pause", "--format", "json"});
        // Either fault makes the run exit 1, yet the one row is still checked, saved and printed.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The rows it has were checked, saved and printed all the same.
        EXPECT_EQ(saved_table()->get_cell(0, kColState), gbk("状态正常"));
        EXPECT_NE(r.out.find("\"state\": \"状态正常\""), std::string::npos) << r.out;
    }
}

TEST_F(CheckOnceTest, AHostileTitleIsTextInTheCsvFilesAndEscapedOnTheTerminal) {
    // The title has a leading "=", ESC, BEL, CR, LF, TAB and DEL. On the terminal each control
    // byte shows as \xNN text, as in shown.
    const std::string title = "=1\x1b\a\r\n\t\x7f红";
    const std::string shown = "=1\\x1b\\x07\\x0d\\x0a\\x09\\x7f红";
    write_rows({{title.c_str(), "120", "gone"}});
    // Bytes a terminal would obey: every control character but the line ends, and DEL.
    const auto controls = [](const std::string& text) {
        return std::count_if(text.begin(), text.end(), [](char c) {
            // The cast to unsigned char keeps the high bytes of the UTF-8 Chinese character from
            // counting as values below 0x20.
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f;
        });
    };

    const CliRun table = run({"--check-once", "--no-pause"});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(controls(table.out), 0) << table.out;
    // Two line ends mean a header and one row, so the CR and LF inside the title did not split the
    // row.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 2) << table.out;
    EXPECT_NE(table.out.find("  " + shown + "  "), std::string::npos) << table.out;
    EXPECT_EQ(table.err, "korvane-monitor: 提醒 coupon_gone 120 " + shown + "：优惠券失效\n");

    const CliRun json = run({"--check-once", "--no-pause", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"title\": \"=1\\u001b\\u0007\\r\\n\\t"), std::string::npos)
        << json.out;

    // The spreadsheet files: the title is one cell, marked as text.
    const std::string cell = ",\"'" + title + "\",";
    const CliRun csv = run({"--check-once", "--no-pause", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(cell), std::string::npos) << csv.out;
    const auto table_file = dir() / "t.csv";
    ASSERT_EQ(run({"--export-table", table_file.string()}).status, 0);
    // The table export is byte for byte what --format csv printed.
    EXPECT_EQ(read_bytes(table_file), csv.out);
    const auto history_file = dir() / "h.csv";
    ASSERT_EQ(run({"--export-history", history_file.string()}).status, 0);
    const std::string history = read_bytes(history_file);
    // Three equal checks, one record of them.
    EXPECT_EQ(std::count(history.begin(), history.end(), '\''), 1) << history;
    EXPECT_NE(history.find(cell), std::string::npos) << history;
    EXPECT_EQ(checks_of("120"), 3);
}

TEST_F(CheckOnceTest, AListFileThatCannotBeReadIsNeverCheckedOrReplaced) {
    // A directory in place of the list file cannot be read. The run exits 2, names the file, sends
    // no request and leaves the directory where it is.
    std::filesystem::create_directory(list_file());
    const CliRun r = run({"--check-once", "--no-pause"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("data2.db"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(list_file()));
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CheckOnceTest, ADirectoryInUseIsRefusedAndTheExportsStillRead) {
    write_rows({{"a", "130", "8"}});
    ASSERT_EQ(run({"--check-once", "--no-pause"}).status, 0);
    // This process now holds the folder, so the refusal names this process's pid, in one line of
    // standard error.
    const DataDirLock held = DataDirLock::acquire(dir());
    ASSERT_TRUE(held.held());
    const CliRun refused = run({"--check-once", "--no-pause"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("正被另一个进程（进程号 " + std::to_string(getpid()) + "）使用"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    // The request count is still the two pages of the first run, so the refused run sent none. The
    // exports that follow still run while the folder is held.
    EXPECT_EQ(server_.request_count(), 2u);  // the first run's two pages only

    EXPECT_EQ(run({"--export-table", (dir() / "t.csv").string()}).status, 0);
    EXPECT_EQ(run({"--export-history", (dir() / "h.csv").string()}).status, 0);
}

TEST_F(CheckOnceTest, DryRunLeavesTheListFileAndStillRecordsTheChecks) {
    write_rows({{"a", "130", "8"}});
    const std::string before = read_bytes(list_file());
    // With --dry-run the list file keeps its bytes, but the check is still recorded in history and
    // printed.
    const CliRun r = run({"--check-once", "--no-pause", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(list_file()), before);
    EXPECT_EQ(history_of("130").size(), 1u);
    EXPECT_NE(r.out.find("状态正常"), std::string::npos) << r.out;
}

TEST_F(CheckOnceTest, TableColumnsLineUpAndCsvIsTheTableExport) {
    write_rows({{"一个很长很长很长很长很长很长很长的商品标题", "130", "8"}, {"b", "120", "gone"}});
    const CliRun table = run({"--check-once", "--no-pause"});
    ASSERT_EQ(table.status, 0) << table.err;
    // Columns line up in display places: a Chinese character takes two, as its GBK bytes.
    std::vector<Text> lines;
    // Each output line is turned into GBK, where a Chinese character takes two bytes, so byte
    // offsets equal display columns. The loop counts on every line ending with '\n'.
    for (size_t at = 0; at < table.out.size();) {
        const size_t end = table.out.find('\n', at);
        lines.push_back(gbk_from_utf8(table.out.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    const size_t id_column = lines[0].find("ID");
    EXPECT_EQ(lines[1].find("130"), id_column);
    EXPECT_EQ(lines[2].find("120"), id_column);
    const size_t state_column = lines[0].find(gbk("单子状态"));
    EXPECT_EQ(lines[1].find(gbk("状态正常")), state_column);
    EXPECT_EQ(lines[2].find(gbk("优惠券不存在,或领光")), state_column);
    // The long title is cut and ends in "..".
    EXPECT_NE(lines[1].find(gbk("一个很长很长很长很长很长很长..")), Text::npos) << table.out;

    const CliRun csv = run({"--check-once", "--no-pause", "--format", "csv"});
    ASSERT_EQ(csv.status, 0);
    // --format csv prints exactly table_csv of the saved table.
    EXPECT_EQ(csv.out, table_csv(*saved_table()));
}

TEST_F(CheckOnceTest, ExportsWriteTheTableAndOneProductsHistory) {
    write_rows({{"a", "130", "8"}, {"b", "120", "gone"}});
    ASSERT_EQ(run({"--check-once", "--no-pause"}).status, 0);
    // Two runs with equal results are later exported as one record with checks 2.
    ASSERT_EQ(run({"--check-once", "--no-pause"}).status, 0);

    const auto history_csv = dir() / "h.csv";
    const CliRun h = run({"--export-history", history_csv.string(), "--product", "130"});
    EXPECT_EQ(h.status, 0) << h.err;
    // The two runs read the same: one record of two checks.
    EXPECT_EQ(h.out, "已把 1 条检测记录写入 " + history_csv.string() + "\n");
    // The history export starts with the UTF-8 BOM and ends each line with CRLF.
    EXPECT_EQ(
        read_bytes(history_csv),
        "\xEF\xBB\xBF"
        "checked_at,product_id,title,sales_now,sold,claimed_now,rate,state,failed,"
        "last_checked_at,checks\r\n"
        "2026-12-12T14:05:00+08:00,130,a,130,30,8,375,状态正常,,2026-12-12T14:05:00+08:00,2\r\n");

    const auto table_file = dir() / "t.csv";
    const CliRun t = run({"--export-table", table_file.string()});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(read_bytes(table_file), table_csv(*saved_table()));

    // A file that cannot be written fails the export, with the reason; a missing directory
    // is a usage error.
    const struct {
        const char* name;
        std::string file;
        // FileFaults makes every write fail with this errno while it is in scope; 0 leaves writes
        // alone.
        int failing_write;  // errno every write fails with, 0: none
        const char* reason;
    } failing[] = {
        {"a missing folder", (dir() / "no" / "x.csv").string(), 0,
         "找不到文件或文件夹（错误代码 2）"},
        {"a full disk", (dir() / "x.csv").string(), ENOSPC, "磁盘空间不足（错误代码 28）"},
        {"a device", "/dev/full", 0, "不是可以读写的普通文件（错误代码 22）"},
    };
    // Each failing target is tried with both exports. Each must exit 1 with nothing on standard
    // output and one line of standard error that names the file and the reason.
    for (const auto& f : failing) {
        for (const char* command : {"--export-table", "--export-history"}) {
            SCOPED_TRACE(std::string(f.name) + " " + command);
            test::FileFaults faults;
            faults.fail_always("write", f.failing_write);
            const CliRun r = run({command, f.file});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(std::filesystem::path(f.file).filename().string()),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(f.reason), std::string::npos) << r.err;
        }
    }
    // A failed write leaves no x.csv behind. A --data-dir that does not exist is a usage error,
    // status 2.
    EXPECT_FALSE(std::filesystem::exists(dir() / "x.csv"));
    EXPECT_EQ(
        run({"--data-dir", (dir() / "no").string(), "--export-table", table_file.string()}, false)
            .status,
        2);
}

}  // namespace
}  // namespace korvane
