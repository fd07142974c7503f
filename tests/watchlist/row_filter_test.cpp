#include "watchlist/row_filter.h"

#include <gtest/gtest.h>

#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

WatchTable::CellViews cells_of(const WatchEntry& e) {
    WatchTable::CellViews views;
    for (int c = 0; c < kWatchColumnCount; ++c)
        views[c] = e.cells[c];
    return views;
}

WatchEntry row(const char* qq, const char* title, const char* id, const char* link,
               const Text& state) {
    WatchEntry e;
    e.cells[kColQq] = qq;
    e.cells[kColTitle] = gbk(title);
    e.cells[kColProductId] = id;
    e.cells[kColCouponLink] = link;
    e.cells[kColState] = state;
    e.cells[kColSalesNow] = "520";  // not searched
    return e;
}

TEST(RowFilter, SearchWordsAndStateChooseTheRows) {
    const WatchEntry rows[] = {
        row("10001", "夏季纯棉T恤", "520000000001", "http://shop.m.taobao.com/c?activityId=77",
            state_valid()),
        row("20002", "Apple数据线", "630000000002", "http://shop.m.taobao.com/c?activityId=88",
            state_gone()),
        row("30003", "冬季羽绒服", "740000000003", "http://x/c?activityId=520", state_failed()),
        row("40004", "纯棉袜子", "850000000004", "", state_unchecked()),
        row("50005", "旧文件的行", "960000000005", "", "?"),
    };
    const struct {
        const char* query;
        StateFilter state;
        const char* shown;  // row numbers from 1
    } cases[] = {
        {"", StateFilter::all, "12345"},
        {"纯棉", StateFilter::all, "14"},
        {"t恤", StateFilter::all, "1"},
        {"APPLE", StateFilter::all, "2"},
        {"20002", StateFilter::all, "2"},
        {"0000000003", StateFilter::all, "3"},
        {"activityId=88", StateFilter::all, "2"},
        {"520", StateFilter::all, "13"},  // ID of row 1, link of row 3; sales are not searched
        {"纯棉 袜", StateFilter::all, "4"},
        {"纯棉\xE3\x80\x80T恤", StateFilter::all, "1"},  // full-width space
        {"  纯棉   ", StateFilter::all, "14"},
        {"纯棉 羽绒", StateFilter::all, ""},
        {"", StateFilter::valid, "1"},
        {"", StateFilter::gone, "2"},
        {"", StateFilter::failed, "3"},
        {"", StateFilter::unchecked, "45"},
        {"纯棉", StateFilter::unchecked, "4"},
        {"纯棉", StateFilter::gone, ""},
    };
    for (const auto& c : cases) {
        const RowFilter filter = make_row_filter(gbk(c.query), c.state);
        std::string shown;
        for (int i = 0; i < 5; ++i) {
            if (row_matches(filter, cells_of(rows[i]))) shown += static_cast<char>('1' + i);
        }
        EXPECT_EQ(shown, c.shown) << c.query << " / " << static_cast<int>(c.state);
    }
}

TEST(RowFilter, ActiveWithWordsOrAState) {
    EXPECT_FALSE(make_row_filter(gbk(" \xE3\x80\x80 "), StateFilter::all).active());
    EXPECT_TRUE(make_row_filter("x", StateFilter::all).active());
    EXPECT_TRUE(make_row_filter("", StateFilter::gone).active());
}

TEST(RowFilter, MatchesStartOnWholeCharacters) {
    // 鯝 is F6 41 and 琣 is AC 61: their second bytes are the letters A and a.
    const Text text = gbk("鯝琣");
    ASSERT_EQ(text, "\xF6\x41\xAC\x61");
    EXPECT_FALSE(text_holds(text, "a")) << "no match from the middle of a character";
    EXPECT_FALSE(text_holds(text, "\x41\xAC"));
    EXPECT_TRUE(text_holds(text, gbk("琣")));
    // A character's second byte is compared as it is, never as a letter without case.
    EXPECT_TRUE(text_holds(gbk("x鯝"), gbk("x鯝")));
    EXPECT_FALSE(text_holds(gbk("x鯝"), gbk("x鯽")));
    EXPECT_TRUE(text_holds(gbk("ID鯝"), "id"));
    EXPECT_TRUE(text_holds("abc", ""));
    EXPECT_FALSE(text_holds("ab", "abc"));
}

}  // namespace
}  // namespace korvane
