// Row keys of the console: they go back to the product ID and coupon link they came from,
// whatever those hold, and nothing else reads as a key.
#include "console/console_rows.h"

#include <gtest/gtest.h>

#include "text/code_page.h"

namespace korvane {
namespace {

TEST(ConsoleRowKey, GoesBackToItsRowWhateverTheLinkHolds) {
    const RowKey keys[] = {
        {"601", "http://shop.m.taobao.com/shop/coupon.htm?activityId=1&sellerId=2"},
        {gbk("商品"), gbk("领券/链接?x=1&y=#z")},
        {"", "only-a-link"},
        {"only-an-id", ""},
    };
    for (const RowKey& key : keys) {
        const std::string text = console_row_key(key);
        EXPECT_EQ(text.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << text;
        EXPECT_EQ(parse_console_row_key(text), key);
    }
}

TEST(ConsoleRowKey, NothingElseReadsAsAKey) {
    for (const char* text : {"", "..", "%2e%2e", "YWJj" /* "abc": no line break */,
                             "Cg" /* "\n": neither part */, "a/b"}) {
        EXPECT_EQ(parse_console_row_key(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace korvane
