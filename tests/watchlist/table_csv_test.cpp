// The table export: byte-order mark, the fourteen titles, the rows as a view shows them.
#include "watchlist/table_csv.h"

#include <gtest/gtest.h>

#include <string>

#include "files/file_io.h"
#include "support/temp_dir.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

WatchEntry row_of(std::initializer_list<const char*> cells_utf8) {
    WatchEntry e;
    int c = 0;
    for (const char* cell : cells_utf8)
        e.cells[c++] = gbk_from_utf8(cell);
    return e;
}

TEST(TableCsv, BomTitlesAndRowsAsShown) {
    MemoryWatchTable table;
    table.append_rows({
        row_of({"1", "10001", "纯棉T恤, \"新款\"\n第二行", "520000000001", "100", "120", "20",
                "http://shop.m.taobao.com/coupon?activityId=1&sellerId=9", "1000", "10", "15", "4",
                "状态正常", "2026年12月12日14时5分"}),
        row_of({"2", "", "", "7", "", "", "", "", "", "", "", "", "未检测", ""}),
    });
    const std::string expected =
        "\xEF\xBB\xBF"
        "序号,对方联系QQ,商品标题,ID,添加时销量,现在销量,预计卖出,优惠券地址,券总数量,"
        "添加时已领,现已领取,转换率,单子状态,检测时间\r\n"
        "1,10001,\"纯棉T恤, \"\"新款\"\"\n第二行\",520000000001,100,120,20,"
        "http://shop.m.taobao.com/coupon?activityId=1&sellerId=9,1000,10,15,4,状态正常,"
        "2026年12月12日14时5分\r\n"
        "2,,,7,,,,,,,,,未检测,\r\n";
    EXPECT_EQ(table_csv(table), expected);

    test::TempDir dir("csv");
    const auto file = dir.path() / "table.csv";
    ASSERT_TRUE(write_file_atomically(file, "old"));
    ASSERT_TRUE(export_table_csv(table, file));
    Bytes bytes;
    ASSERT_TRUE(read_file(file, bytes));
    EXPECT_EQ(bytes, expected);
    EXPECT_FALSE(export_table_csv(table, dir.path() / "missing" / "table.csv"));
}

TEST(TableCsv, RowsInTheOrderAViewShowsThem) {
    MemoryWatchTable table;
    for (const char* id : {"a", "b", "c", "d"})
        table.set_cell(table.insert_row(), kColProductId, id);
    const auto ids = [](const Bytes& csv) {
        std::string out;
        for (size_t at = csv.find("\r\n"); at + 2 < csv.size(); at = csv.find("\r\n", at + 2))
            out += csv[at + 2 + 3];  // the ID after the three empty fields before it
        return out;
    };
    EXPECT_EQ(ids(table_csv(table, {3, 0, 2})), "dac");
    EXPECT_EQ(ids(table_csv(table, {})), "");
    EXPECT_EQ(ids(table_csv(table, {1, 9, -1})), "b") << "rows that do not exist are left out";
    EXPECT_EQ(table_csv(table, {0, 1, 2, 3}), table_csv(table));
}

TEST(TableCsv, EmptyTableIsTheHeaderAlone) {
    MemoryWatchTable table;
    const Bytes bytes = table_csv(table);
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF序号,", 0), 0u);
    EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2);
}

}  // namespace
}  // namespace korvane
