// The daily report from a fixed history: its exact text, its markdown links and JSON, the
// span it covers, and a history without a pass count.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "alerts/daily_report.h"
#include "history/check_samples.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "report/daily_report_reader.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::CheckSample;
using test::kSampleTime;
using test::row_check;

// 2026-12-12 00:00 local in CST-8 (kSampleTime is 14:05).
constexpr int64_t kMidnight = kSampleTime - (14 * 3600 + 5 * 60);
constexpr int64_t at(int hour, int minute = 0) {
    return kMidnight + hour * 3600 + minute * 60;
}

class DailyReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HistoryWriterOptions options;
        options.now = [this] { return pass_end_; };
        HistoryWriter writer(history_, options);
        const auto check = [&](CheckSample s) { writer.record(row_check(s)); };
        const auto pass_at = [&](int64_t when) {
            writer.flush();
            pass_end_ = when;
            writer.end_pass();
            writer.flush();
        };
        // Row 1: sold 100 in the day, its coupon gone at 12:00 and back at 20:00.
        check({"1", "L1", at(-1), 100, 10, "状态正常", "纯棉短袖T恤"});
        pass_at(at(-1) + 60);
        check({"1", "L1", at(9), 150, 20, "状态正常", "纯棉短袖T恤"});
        // Row 2: first checked today, sold 10; row 5's first reading finds its coupon gone.
        check({"2", "L2", at(8), 500, 30, "状态正常", "保温杯"});
        check({"5", "L5", at(9), 0, 0, "优惠券不存在,或领光", "围巾"});
        // Row 3: every check of the day failed.
        check({"3", "L3", at(8), 70, 0, "检测失败", "坏链接", true, true});
        pass_at(at(9) + 60);
        check({"1", "L1", at(12), 180, 25, "优惠券不存在,或领光", "纯棉短袖T恤"});
        check({"2", "L2", at(10), 510, 31, "状态正常", "保温杯"});
        check({"3", "L3", at(16), 70, 0, "检测失败", "坏链接", true, true});
        pass_at(at(16) + 60);
        check({"1", "L1", at(20), 200, 26, "状态正常", "纯棉短袖T恤"});
        pass_at(at(20) + 60);
        // Row 4 was checked the day before only; the next day's check counts for nothing.
        check({"4", "L4", at(-2), 10, 1, "状态正常", "旧商品"});
        check({"1", "L1", at(25), 999, 26, "状态正常", "纯棉短袖T恤"});
        pass_at(at(25));
    }

    DailyReport report_of(const ReportSpan& span) {
        DailyReportRead read = read_daily_report(history_, span);
        EXPECT_TRUE(read.report) << read.error;
        return read.report.value_or(DailyReport{});
    }

    test::ZoneScope zone_{"CST-8"};
    test::TempDir dir_{"daily-report"};
    const std::filesystem::path history_ = history_file_path(dir_.path());
    int64_t pass_end_ = 0;
};

TEST_F(DailyReportTest, AWholeDayReadsAsItsText) {
    const DailyReport report = report_of(report_span_of_day({2026, 12, 12, 9, 30, 0}));
    EXPECT_EQ(utf8_from_gbk(daily_report_text(report)),
              "【每日报告】2026-12-12\n"
              "检测 3 轮；检测商品 4 个：状态正常 2，优惠券不存在 1，检测失败 1\n"
              "优惠券失效 2 个：\n"
              "  09:00 围巾（ID 5）\n"
              "  12:00 纯棉短袖T恤（ID 1）\n"
              "优惠券恢复 1 个：\n"
              "  20:00 纯棉短袖T恤（ID 1）\n"
              "销量前 10：\n"
              "  1. 纯棉短袖T恤（ID 1） +100\n"
              "  2. 保温杯（ID 2） +10\n"
              "全天检测失败 1 个：\n"
              "  坏链接（ID 3）");
    EXPECT_EQ(utf8_from_gbk(daily_report_title(report)), "每日报告 2026-12-12");
}

// Up to 11:00 the coupon of row 1 has not gone yet and row 3 failed all the day so far.
TEST_F(DailyReportTest, PartOfADayEndsAtItsTime) {
    const DailyReport report =
        report_of(report_span_until({2026, 12, 12, 0, 0, 0}, {2026, 12, 12, 11, 0, 0}));
    EXPECT_EQ(utf8_from_gbk(daily_report_text(report)),
              "【每日报告】2026-12-12 00:00–11:00\n"
              "检测 1 轮；检测商品 4 个：状态正常 2，优惠券不存在 1，检测失败 1\n"
              "优惠券失效 1 个：\n"
              "  09:00 围巾（ID 5）\n"
              "优惠券恢复：无\n"
              "销量前 10：\n"
              "  1. 纯棉短袖T恤（ID 1） +50\n"
              "  2. 保温杯（ID 2） +10\n"
              "全天检测失败 1 个：\n"
              "  坏链接（ID 3）");
}

TEST_F(DailyReportTest, MarkdownLinksTheProductsAndJsonCarriesTheFigures) {
    const DailyReport report = report_of(report_span_of_day({2026, 12, 12, 0, 0, 0}));
    const std::string markdown = daily_report_markdown(report);
    EXPECT_EQ(markdown.rfind("### 每日报告 2026-12-12\n", 0), 0u) << markdown;
    EXPECT_NE(markdown.find("\n**优惠券失效 2 个：**\n- 09:00 [围巾](https://"), std::string::npos)
        << markdown;
    EXPECT_NE(markdown.find("item.htm?id=1)（ID 1） +100"), std::string::npos) << markdown;
    const std::string json = daily_report_json(report);
    for (const char* part :
         {"\"event\": \"daily_report\"", "\"date\": \"2026-12-12\"", "\"passes\": 3",
          "\"states\": {\"valid\": 2, \"gone\": 1, \"failed\": 1, \"other\": 0}",
          "\"top_sellers\": [{\"title\": \"纯棉短袖T恤\", \"product_id\": \"1\", "
          "\"coupon_link\": \"L1\", \"sold\": 100}",
          "\"at\": \"2026-12-12T12:00:00+08:00\""}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    }
}

TEST_F(DailyReportTest, ADayWithoutChecksAndAMissingHistoryReportNothing) {
    const DailyReport quiet = report_of(report_span_of_day({2026, 12, 20, 0, 0, 0}));
    EXPECT_EQ(utf8_from_gbk(daily_report_text(quiet)),
              "【每日报告】2026-12-20\n检测 0 轮；检测商品 0 个\n优惠券失效：无\n优惠券恢复：无\n"
              "销量前 10：无\n全天检测失败：无");
    const DailyReportRead none = read_daily_report(dir_.path() / "none.sqlite3",
                                                   report_span_of_day({2026, 12, 12, 0, 0, 0}));
    ASSERT_TRUE(none.report);
    EXPECT_EQ(none.report->rows, 0);
}

// A report reads each row from its last runs before the day that still matter, not from its
// first: the last that read the item (the day's units count from it), the last that read the
// coupon (a change today is measured against it), and the title a stored run left out as the
// one before it. The whole history must make the same report.
TEST(DailyReportSpan, TheRunsBeforeTheDayThatMatterAreRead) {
    test::ZoneScope zone{"CST-8"};
    test::TempDir dir{"daily-report-span"};
    const std::filesystem::path history = history_file_path(dir.path());
    {
        HistoryWriter writer(history, HistoryWriterOptions{});
        for (const CheckSample& s : std::initializer_list<CheckSample>{
                 // Retitled the day before, then checked under the new title; its last check
                 // before the day read the coupon gone but not the item, and a later day
                 // closes today's run.
                 {"6", "L6", at(-30), 100, 20, "状态正常", "旧款卫衣"},
                 {"6", "L6", at(-20), 120, 21, "状态正常", "新款卫衣"},
                 {"6", "L6", at(-10), 130, 22, "状态正常", "新款卫衣"},
                 {"6", "L6", at(-5), 140, 23, "状态正常", "新款卫衣"},
                 {"6", "L6", at(-2), 0, 0, "优惠券不存在,或领光", "新款卫衣", true},
                 {"6", "L6", at(10), 200, 30, "状态正常", "新款卫衣"},
                 {"6", "L6", at(25), 260, 31, "状态正常", "新款卫衣"},
                 // Its coupon ran out the day before, its coupon page then failed, and the
                 // coupon is back today.
                 {"7", "L7", at(-20), 50, 10, "状态正常", "保温杯"},
                 {"7", "L7", at(-10), 52, 11, "优惠券不存在,或领光", "保温杯"},
                 {"7", "L7", at(-5), 55, 11, "检测失败", "保温杯", false, true},
                 {"7", "L7", at(-3), 56, 11, "检测失败", "保温杯", false, true},
                 {"7", "L7", at(11), 60, 12, "状态正常", "保温杯"},
                 // One run from the evening before into the morning.
                 {"8", "L8", at(-1), 300, 40, "状态正常", "围巾"},
                 {"8", "L8", at(2), 300, 40, "状态正常", "围巾"},
             }) {
            writer.record(row_check(s));
        }
    }
    const ReportSpan day = report_span_of_day({2026, 12, 12, 0, 0, 0});
    const DailyReportRead read = read_daily_report(history, day);
    ASSERT_TRUE(read.report) << read.error;
    const std::string text = utf8_from_gbk(daily_report_text(*read.report));
    EXPECT_EQ(text,
              "【每日报告】2026-12-12\n"
              "检测 0 轮；检测商品 3 个：状态正常 3，优惠券不存在 0，检测失败 0\n"
              "优惠券失效：无\n"
              "优惠券恢复 2 个：\n"
              "  10:00 新款卫衣（ID 6）\n"
              "  11:00 保温杯（ID 7）\n"
              "销量前 10：\n"
              "  1. 新款卫衣（ID 6） +60\n"
              "  2. 保温杯（ID 7） +4\n"
              "全天检测失败：无");

    HistoryReader reader;
    ASSERT_TRUE(reader.open(history)) << reader.error();
    DailyReportBuilder whole(day, 0);
    std::vector<HistoryRecord> runs;
    for (const char* row : {"6", "7", "8"}) {
        ASSERT_TRUE(reader.row_history(row, std::string("L") + row, runs)) << reader.error();
        whole.add_row(runs);
    }
    EXPECT_EQ(utf8_from_gbk(daily_report_text(whole.take())), text);
}

TEST(DailyReportLists, BeyondTheLimitRowsAreCountedAndMarkupIsDefused) {
    DailyReport report;
    report.from = {2026, 12, 12, 0, 0, 0};
    report.until = {2026, 12, 13, 0, 0, 0};
    report.passes = -1;
    report.rows = 1;
    report.gone = 1;
    report.gone_rows.push_back({gbk("[限时]*爆款*"), "7", "L", {2026, 12, 12, 8, 0, 0}, 0});
    report.more_gone = 3;
    const std::string text = utf8_from_gbk(daily_report_text(report));
    EXPECT_NE(text.find("检测轮数未记录"), std::string::npos) << text;
    EXPECT_NE(text.find("优惠券失效 4 个：\n  08:00 [限时]*爆款*（ID 7）\n  另有 3 个"),
              std::string::npos)
        << text;
    EXPECT_NE(daily_report_markdown(report).find("- 08:00 [［限时］＊爆款＊](https://"),
              std::string::npos);
}

}  // namespace
}  // namespace korvane
