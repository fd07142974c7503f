#include "watchlist/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "text/code_page.h"
#include "watchlist/watch_table.h"

namespace korvane {
namespace {

// The cells sorted as the view sorts them (stable, ascending).
std::vector<Text> sorted(SortKind kind, std::vector<Text> cells) {
    std::stable_sort(cells.begin(), cells.end(), [kind](const Text& a, const Text& b) {
        return compare_cells(kind, a, b) < 0;
    });
    return cells;
}

TEST(RowOrder, EachColumnSortsByWhatItHolds) {
    EXPECT_EQ(column_sort_kind(kColNumber), SortKind::number);
    EXPECT_EQ(column_sort_kind(kColQq), SortKind::number);
    EXPECT_EQ(column_sort_kind(kColTitle), SortKind::text);
    EXPECT_EQ(column_sort_kind(kColProductId), SortKind::number);
    for (const int c : {kColSalesAtAdd, kColSalesNow, kColSold, kColCouponTotal, kColClaimedAtAdd,
                        kColClaimedNow, kColRate}) {
        EXPECT_EQ(column_sort_kind(c), SortKind::number) << c;
    }
    EXPECT_EQ(column_sort_kind(kColCouponLink), SortKind::text);
    EXPECT_EQ(column_sort_kind(kColState), SortKind::text);
    EXPECT_EQ(column_sort_kind(kColCheckTime), SortKind::time);
}

TEST(RowOrder, NumbersSortAsNumbersAfterCellsThatHoldNone) {
    EXPECT_EQ(sorted(SortKind::number, {"10", "9", "", "-3", "2.5", "abc", "100", "0", " 7 "}),
              (std::vector<Text>{"", "abc", "-3", "0", "2.5", " 7 ", "9", "10", "100"}));
    // Twelve-digit product IDs keep every digit.
    EXPECT_EQ(sorted(SortKind::number, {"600000000002", "600000000001", "99999999999"}),
              (std::vector<Text>{"99999999999", "600000000001", "600000000002"}));
    // Equal values keep their table order.
    EXPECT_EQ(sorted(SortKind::number, {"5.0", "5", "05"}), (std::vector<Text>{"5.0", "5", "05"}));

    const struct {
        const char* cell;
        std::optional<double> value;
    } cases[] = {
        {"42", 42},  {"-10", -10},
        {"+3", 3},   {"33.3", 33.3},
        {".5", 0.5}, {"7.", 7},
        {"", {}},    {"-", {}},
        {"12a", {}}, {"1 2", {}},
        {".", {}},   {"1.2.3", {}},
        {"一", {}},  {"9999999999999999999", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_number(c.cell), c.value) << c.cell;
}

TEST(RowOrder, CheckTimesSortAsTimes) {
    // As text, 9时 would come after 14时 and 2月 after 12月.
    const std::vector<Text> times = {
        gbk("2026年12月11日14时5分"), gbk("2026年12月11日9时30分7秒"),
        gbk("2026年2月1日"),          gbk(""),
        gbk("2026年12月11日14时"),    gbk("2025年12月31日23时59分59秒"),
        "2026-12-11 09:30:08"};
    EXPECT_EQ(sorted(SortKind::time, times),
              (std::vector<Text>{gbk(""), gbk("2025年12月31日23时59分59秒"), gbk("2026年2月1日"),
                                 gbk("2026年12月11日9时30分7秒"), "2026-12-11 09:30:08",
                                 gbk("2026年12月11日14时"), gbk("2026年12月11日14时5分")}));
    EXPECT_EQ(cell_time(gbk("2026年12月1日9时5分")), 20261201090500);
    EXPECT_EQ(cell_time(gbk("未检测")), std::nullopt);
    EXPECT_EQ(cell_time("12:30"), std::nullopt) << "a year, month and day at least";
}

TEST(RowOrder, TextSortsByItsBytes) {
    // GBK puts the common characters in pinyin order: 阿 (B0A2) < 北 (B1B1) < 中 (D6D0).
    EXPECT_EQ(sorted(SortKind::text, {gbk("中"), gbk("阿"), "B", gbk("北"), "a", ""}),
              (std::vector<Text>{"", "B", "a", gbk("阿"), gbk("北"), gbk("中")}));
}

}  // namespace
}  // namespace korvane
