// --check-once in this process against the loopback marketplace: the printed rows, the saved
// list file, the history and alerts of the pass, and the exit statuses.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cli_fixture.h"
#include "files/data_dir_lock.h"
#include "history/table_csv.h"

namespace korvane {
namespace {

using test::CliRun;

class CheckOnceTest : public test::CliFixture {
  protected:
    std::string link(const std::string& activity) const {
        return "http://" + host() + "/shop/coupon.htm?activityId=" + activity + "&sellerId=9";
    }
    static std::string read_bytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(CheckOnceTest, JsonPrintsEveryRowAsCheckedAndThePassIsSavedRecordedAndAlerted) {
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
    EXPECT_EQ(r.err, "korvane-monitor: alert coupon_gone 120 保温杯: 优惠券失效\n");

    const auto saved = saved_table();
    ASSERT_EQ(saved->row_count(), 2);
    EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
    EXPECT_EQ(saved->get_cell(0, kColRate), "375");
    EXPECT_EQ(saved->get_cell(1, kColState), gbk("优惠券不存在,或领光"));
    EXPECT_EQ(saved->get_cell(1, kColSalesNow), "120");
    EXPECT_EQ(saved->get_cell(1, kColCheckTime), gbk("2026年12月12日14时5分"));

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
         "korvane-monitor: 1 of 2 rows failed their check\n",
         "检测失败"},
        {"no rows", {}, 0, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_rows(c.rows);
        std::filesystem::remove(history_file_path(dir()));
        // Only the coupon_gone alert of the first case; strip alert lines to compare the rest.
        CliRun r = run({"--check-once", "--no-pause", "--format=json"});
        std::string err;
        for (size_t at = 0; at < r.err.size();) {
            const size_t end = r.err.find('\n', at) + 1;
            const std::string line = r.err.substr(at, end - at);
            if (line.find(": alert ") == std::string::npos) err += line;
            at = end;
        }
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(r.out.empty() ? 0 : std::count(r.out.begin(), r.out.end(), '\n'),
                  static_cast<long>(c.rows.size()) + (c.rows.empty() ? 1 : 2));
        const auto saved = saved_table();
        EXPECT_EQ(saved->row_count(), static_cast<int>(c.rows.size()));
        if (c.second_state) {
            EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
            EXPECT_EQ(saved->get_cell(1, kColState), gbk(c.second_state));
        }
    }
}

TEST_F(CheckOnceTest, UsageErrorsAndUnusableDataDirectoriesExitWithTwoAndOneLine) {
    write_rows({{"a", "130", "8"}});
    const std::string file = (dir() / "plain-file").string();
    std::ofstream(file) << "x";
    const struct {
        const char* name;
        std::vector<std::string> args;  // with --data-dir DIR in front unless it is given
        bool add_data_dir;
    } cases[] = {
        {"unknown option", {"--check-once", "--fast"}, true},
        {"unknown format", {"--check-once", "--format", "xml"}, true},
        {"option of another command", {"--check-once", "--interval", "5"}, true},
        {"two commands", {"--check-once", "--watch"}, true},
        {"no command", {"--no-pause"}, true},
        {"missing value", {"--check-once", "--data-dir"}, false},
        {"missing directory", {"--data-dir", file + "-none", "--check-once"}, false},
        {"directory is a file", {"--data-dir", file, "--check-once"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = run(c.args, c.add_data_dir);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("korvane-monitor: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(CheckOnceTest, AListFileThatCannotBeReadIsNeverCheckedOrReplaced) {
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
    const DataDirLock held = DataDirLock::acquire(dir());
    ASSERT_TRUE(held.held());
    const CliRun refused = run({"--check-once", "--no-pause"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("正被另一个进程（进程号 " + std::to_string(getpid()) + "）使用"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1);
    EXPECT_EQ(server_.request_count(), 2u);  // the first run's two pages only

    EXPECT_EQ(run({"--export-table", (dir() / "t.csv").string()}).status, 0);
    EXPECT_EQ(run({"--export-history", (dir() / "h.csv").string()}).status, 0);
}

TEST_F(CheckOnceTest, DryRunLeavesTheListFileAndStillRecordsTheChecks) {
    write_rows({{"a", "130", "8"}});
    const std::string before = read_bytes(list_file());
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
    EXPECT_NE(lines[1].find(gbk("一个很长很长很长很长很长很长..")), Text::npos) << table.out;

    const CliRun csv = run({"--check-once", "--no-pause", "--format", "csv"});
    ASSERT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out, table_csv(*saved_table()));
}

TEST_F(CheckOnceTest, ExportsWriteTheTableAndOneProductsHistory) {
    write_rows({{"a", "130", "8"}, {"b", "120", "gone"}});
    ASSERT_EQ(run({"--check-once", "--no-pause"}).status, 0);
    ASSERT_EQ(run({"--check-once", "--no-pause"}).status, 0);

    const auto history_csv = dir() / "h.csv";
    const CliRun h = run({"--export-history", history_csv.string(), "--product", "130"});
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(h.out, "2 history records written to " + history_csv.string() + "\n");
    EXPECT_EQ(read_bytes(history_csv),
              "\xEF\xBB\xBF"
              "checked_at,product_id,title,sales_now,sold,claimed_now,rate,state,failed\r\n"
              "2026-12-12T14:05:00+08:00,130,a,130,30,8,375,状态正常,\r\n"
              "2026-12-12T14:05:00+08:00,130,a,130,30,8,375,状态正常,\r\n");

    const auto table_file = dir() / "t.csv";
    const CliRun t = run({"--export-table", table_file.string()});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(read_bytes(table_file), table_csv(*saved_table()));

    // A file that cannot be written fails the export; a missing directory is a usage error.
    EXPECT_EQ(run({"--export-table", (dir() / "no" / "t.csv").string()}).status, 1);
    EXPECT_EQ(run({"--export-history", (dir() / "no" / "h.csv").string()}).status, 1);
    EXPECT_EQ(
        run({"--data-dir", (dir() / "no").string(), "--export-table", table_file.string()}, false)
            .status,
        2);
}

}  // namespace
}  // namespace korvane
