// The history exports: every check or one product's, and a row's checks already read; the
// file is whole or untouched.
#include "history/history_csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "history/check_samples.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::kSampleTime;
using test::row_check;

// The UTF-8 byte-order mark is followed by the column names. Every line ends in CRLF, and the
// expected lines are UTF-8 although the cells are stored in GBK.
const char* const kHeader =
    "\xEF\xBB\xBF"
    "checked_at,product_id,title,sales_now,sold,claimed_now,rate,state,failed,last_checked_at,"
    "checks\r\n";

class HistoryCsvTest : public ::testing::Test {
  protected:
    // The records go in out of time order (+60, +30, +90, +0). The exports must sort them to A0,
    // 2, A1, B.
    void SetUp() override {
        HistoryWriter writer(history_);
        // kSampleTime is 14:05:00 in this zone.
        // Its item page failed: the sales figures are the earlier ones, and the file says so.
        writer.record(row_check(
            {"1", "http://x/a", kSampleTime + 60, 130, 18, "检测失败", "纯棉短袖T恤", true}));
        writer.record(row_check({"2", "http://x/a", kSampleTime + 30, 300, 40, "未检测"}));
        writer.record(row_check({"1", "http://x/b", kSampleTime + 90, 131, 10, "状态正常",
                                 "纯棉T恤, \"新款\"\n第二行"}));
        writer.record(row_check({"1", "http://x/a", kSampleTime, 120, 15, "优惠券不存在,或领光"}));
    }

    Bytes read(const fs::path& file) {
        Bytes bytes;
        EXPECT_TRUE(read_file(file, bytes));
        return bytes;
    }

    // An eight-hour offset from UTC, so every time in the file prints with +08:00.
    test::ZoneScope zone_{"CST-8"};
    test::TempDir dir_{"history-csv"};
    const fs::path history_ = history_file_path(dir_.path());
    const fs::path csv_ = dir_.path() / "out.csv";
};

// 120 sold 20 and has rate "20.5". The state contains a comma, so it is quoted. The failed column
// is empty, and a single check has its own time as the last time, with a count of 1.
const std::string kLineA0 =
    "2026-12-12T14:05:00+08:00,1,纯棉短袖T恤,120,20,15,20.5,\"优惠券不存在,或领光\",,"
    "2026-12-12T14:05:00+08:00,1\r\n";
const std::string kLine2 =
    "2026-12-12T14:05:30+08:00,2,纯棉短袖T恤,300,200,40,200.5,未检测,,2026-12-12T14:05:30+08:00,"
    "1\r\n";
// item_failed was set for this check, so the failed column reads "item".
const std::string kLineA1 =
    "2026-12-12T14:06:00+08:00,1,纯棉短袖T恤,130,30,18,30.5,检测失败,item,"
    "2026-12-12T14:06:00+08:00,1\r\n";
// claimed_now is 10, so the rate is empty. The title's comma and newline are kept inside quotes,
// and its quotes are doubled.
const std::string kLineB =
    "2026-12-12T14:06:30+08:00,1,\"纯棉T恤, \"\"新款\"\"\n第二行\",131,31,10,,状态正常,,"
    "2026-12-12T14:06:30+08:00,1\r\n";

// Product 1 takes in both of its coupon links. An unknown product gives only the header and 0
// records, and still counts as success.
TEST_F(HistoryCsvTest, EveryCheckOrOneProductsInTimeOrder) {
    const struct {
        const char* name;
        std::optional<Text> product;
        std::string body;
        int64_t records;
    } cases[] = {
        {"all", std::nullopt, kLineA0 + kLine2 + kLineA1 + kLineB, 4},
        {"product 1", Text("1"), kLineA0 + kLineA1 + kLineB, 3},
        {"product 2", Text("2"), kLine2, 1},
        {"unknown product", Text("3"), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HistoryExport result = export_history_csv(history_, csv_, c.product);
        EXPECT_TRUE(result.ok) << utf8_from_gbk(result.error);
        EXPECT_EQ(result.records, c.records);
        EXPECT_EQ(read(csv_), kHeader + c.body);
    }
}

TEST_F(HistoryCsvTest, RowHistoryAlreadyReadExportsTheSame) {
    HistoryReader reader;
    ASSERT_TRUE(reader.open(history_));
    std::vector<HistoryRecord> records;
    // The history is only for product 1 with link a, so the link-b check is left out. The lines
    // match the full export's A0 and A1.
    ASSERT_TRUE(reader.row_history("1", "http://x/a", records));
    const HistoryExport result = export_records_csv(records, csv_);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.records, 2);
    EXPECT_EQ(read(csv_), kHeader + kLineA0 + kLineA1);
}

// A title starting with "=" is quoted and prefixed with an apostrophe. The negative sold (-5) and
// rate (-5.5) get no prefix. Both export paths must give the same bytes.
TEST_F(HistoryCsvTest, ATitleASpreadsheetWouldRunIsWrittenAsTextByBothExports) {
    {
        HistoryWriter writer(history_);
        // Sales fell: a negative number of units sold, which stays a number.
        writer.record(row_check(
            {"9", "http://x/c", kSampleTime, 95, 5, "状态正常", "=HYPERLINK(\"http://evil\")"}));
    }
    const std::string expected =
        kHeader + std::string(
                      "2026-12-12T14:05:00+08:00,9,\"'=HYPERLINK(\"\"http://evil\"\")\","
                      "95,-5,5,-5.5,状态正常,,2026-12-12T14:05:00+08:00,1\r\n");
    ASSERT_TRUE(export_history_csv(history_, csv_, Text("9")).ok);
    EXPECT_EQ(read(csv_), expected);

    HistoryReader reader;
    ASSERT_TRUE(reader.open(history_));
    std::vector<HistoryRecord> records;
    ASSERT_TRUE(reader.row_history("9", "http://x/c", records));
    ASSERT_TRUE(export_records_csv(records, csv_).ok);
    EXPECT_EQ(read(csv_), expected);
}

// Checks that read the same are one line: from the first check's time to the last one's.
TEST_F(HistoryCsvTest, ARunOfEqualChecksIsOneLineWithItsLastTimeAndCount) {
    {
        HistoryWriter writer(history_);
        // Three equal checks ten minutes apart become one line: time 14:05, last time 14:25 and
        // count 3.
        for (const int minutes : {0, 10, 20})
            writer.record(row_check({"4", "http://x/4", kSampleTime + minutes * 60, 150, 30}));
    }
    ASSERT_TRUE(export_history_csv(history_, csv_, Text("4")).ok);
    EXPECT_EQ(read(csv_), kHeader + std::string("2026-12-12T14:05:00+08:00,4,纯棉短袖T恤,150,50,30,"
                                                "50.5,状态正常,,2026-12-12T14:25:00+08:00,3\r\n"));
}

// A history database that does not exist is not an error; the export writes the header alone.
TEST_F(HistoryCsvTest, NoHistoryYetGivesTheHeaderAlone) {
    const HistoryExport result = export_history_csv(dir_.path() / "none.sqlite3", csv_);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.records, 0);
    EXPECT_EQ(read(csv_), kHeader);
}

// A missing parent folder fails the export with the path in the error and leaves no file. The
// records export fails the same way even with no records.
TEST_F(HistoryCsvTest, FailedExportLeavesNoFileOrTheOldOne) {
    const fs::path unwritable = dir_.path() / "missing" / "out.csv";
    HistoryExport result = export_history_csv(history_, unwritable);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(utf8_from_gbk(result.error).find(unwritable.string()), std::string::npos);
    EXPECT_FALSE(file_exists(unwritable));
    EXPECT_FALSE(export_records_csv({}, unwritable).ok);

    ASSERT_TRUE(write_file_atomically(csv_, "old"));
    // The history file is overwritten with 8192 junk bytes. The export must fail with the
    // database's own message and leave the earlier "old" CSV unchanged.
    std::ofstream(history_, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    result = export_history_csv(history_, csv_);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(utf8_from_gbk(result.error).find("file is not a database"), std::string::npos)
        << utf8_from_gbk(result.error);
    EXPECT_EQ(read(csv_), "old");
}

}  // namespace
}  // namespace korvane
