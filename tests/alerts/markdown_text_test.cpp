// Markdown for robots without escapes: markup characters shown as such, links that cannot
// end early.
#include "alerts/markdown_text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(MarkdownText, MarkupIsShownAndLinksHoldTogether) {
    const struct {
        const char* text;
        const char* url;
        const char* link;
    } cases[] = {
        {"纯棉T恤", "https://item.example/item.htm?id=1",
         "[纯棉T恤](https://item.example/item.htm?id=1)"},
        {"[秒杀] *爆款* _新_ `码` #1 <b> a|b", "https://x/",
         "[［秒杀］ ＊爆款＊ ＿新＿ ｀码｀ ＃1 ＜b＞ a｜b](https://x/)"},
        {"两\n行", "https://x/a b(c)\"d'<e>", "[两 行](https://x/a%20b%28c%29%22d%27%3Ce%3E)"},
        {"", "https://x/\r\n", "[](https://x/%0D%0A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(markdown_link(c.text, c.url), c.link);
    }
}

}  // namespace
}  // namespace korvane
