/*
 * Checks how promotion text from the clipboard is split into the add form's boxes. The title is
 * everything before the first link. Links are classed as product, coupon or click links by
 * fragments cut from the configured market host names, and click links go through a resolver. The
 * fixture restores the default market hosts around each test, because the host setting outlives a
 * test. Alongside the form filling, the file checks the helpers it uses: the host-fragment
 * cutters, RemoveBlankLines and the link pattern itself.
 */
#include "adding/promotion_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adding/click_link.h"
#include "adding/host_fragments.h"
#include "probes/hosts.h"
#include "support/host_doubles.h"
#include "support/loopback_server.h"
#include "text/code_page.h"
#include "text/regex_object.h"
#include "text/text_patterns.h"

namespace korvane {
namespace {

using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

TEST(HostFragments, CutFromTheHostNames) {
    // The shop, coupon-site and click fragments drop the last host label, while the h5 fragment
    // keeps the whole host.
    const MarketHosts defaults = default_market_hosts();
    EXPECT_EQ(shop_fragment(defaults), "shop.m.taobao");
    EXPECT_EQ(coupon_site_fragment(defaults), "uland.taobao");
    EXPECT_EQ(h5_fragment(defaults), "h5.m.taobao.com");
    EXPECT_EQ(click_fragment(defaults), "s.click.taobao");

    const struct {
        const char* host;
        const char* without_last;
        const char* first_two;
    } cases[] = {
        {"shop.m.taobao.com", "shop.m.taobao", "shop.m"},
        {"uland.taobao.com", "uland.taobao", "uland.taobao"},
        {"s.click.market.localhost:8080", "s.click.market", "s.click"},
        {"127.0.0.1:80", "127.0.0", "127.0"},
        {"localhost", "localhost", "localhost"},
        {"a.b", "a", "a.b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host_without_last_label(c.host), c.without_last) << c.host;
        EXPECT_EQ(host_first_labels(c.host, 2), c.first_two) << c.host;
    }
    EXPECT_EQ(host_first_labels("a.b.c", 1), "a");
    // Zero labels gives an empty string.
    EXPECT_EQ(host_first_labels("a.b.c", 0), "");
}

TEST(RemoveBlankLines, DropsBlankRunsAndOneOuterLineBreak) {
    const struct {
        Text in;
        Text out;
    } cases[] = {
        {"a\r\n\r\n   \r\nb", "a\r\nb"},
        {"a\r\n\t \r\n\r\nb\r\n\r\nc", "a\r\nb\r\nc"},
        {"\r\na\r\nb\r\n", "a\r\nb"},
        {"\r\n\r\na", "\r\na"},  // only one leading line break goes, the pattern needs a "\n" first
        {"a\r\n\r\n", "a\r\n"},
        {"a\n\nb", "a\n\nb"},  // line feeds alone are never a blank run
        {"a\r\nb", "a\r\nb"},
        {"\r\n", ""},
        {"", ""},
        {gbk("中\r\n \r\n文"), gbk("中\r\n文")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoveBlankLines(c.in), c.out) << testing::PrintToString(c.in);
}

// The resolver of a test: answers from a list in call order and notes what it was asked.
struct ScriptedResolver {
    // The scripted answers are handed out in call order. Once they run out, every further call
    // gets an empty link.
    std::vector<Text> answers;
    std::vector<Text> asked;
    // The returned resolver captures this object, so the ScriptedResolver must outlive the fill
    // that uses it. Assigning a new value to resolver_ keeps the same object in place.
    ClickLinkResolver get() {
        return [this](const Text& link) {
            asked.push_back(link);
            return asked.size() <= answers.size() ? answers[asked.size() - 1] : Text();
        };
    }
};

class PromotionTextTest : public ::testing::Test {
  protected:
    // set_market_hosts changes a setting outside the fixture. Resetting it on both sides keeps one
    // test's hosts out of the next.
    void SetUp() override { set_market_hosts(default_market_hosts()); }
    void TearDown() override { set_market_hosts(default_market_hosts()); }

    void fill(const Text& clip) {
        clipboard_.content = clip;
        // fill() always passes the scripted resolver. Only ShortLinkResolvedOverTheWire calls
        // FillFromPromotionText without one.
        FillFromPromotionText(clipboard_, form_, resolver_.get());
    }

    MemoryClipboard clipboard_;
    MemoryAddForm form_;
    ScriptedResolver resolver_;
};

const Text kItem1 = "https://item.taobao.com/item.htm?id=1";
const Text kItem2 = "https://detail.tmall.com/item.htm?spm=a&id=2";
const Text kShopCoupon = "https://shop.m.taobao.com/shop/coupon.htm?activityId=3&sellerId=4";
const Text kSiteCoupon = "https://uland.taobao.com/coupon/edetail?e=abc&pid=mm_1";
const Text kH5Coupon = "http://h5.m.taobao.com/any/page.html?x=1";
const Text kClick = "https://s.click.taobao.com/t?e=m%3D2";
const Text kOther = "https://www.example.com/a/b";

TEST_F(PromotionTextTest, ClassifiesLinksInTextOrderUntilBothAreKnown) {
    // Links are read in text order. A later product link or a resolved click link replaces the
    // product, a later coupon replaces the coupon, and the scan stops once both are set. A click
    // link's resolution replaces the product even when it is empty. Host matching observes letter
    // case, but the scheme does not.
    const struct {
        const char* name;
        std::vector<Text> links;
        std::vector<Text> resolved;  // answers of the resolver in call order
        Text product;
        Text coupon;
        size_t resolutions;
    } cases[] = {
        {"product then coupon", {kItem1, kShopCoupon}, {}, kItem1, kShopCoupon, 0},
        {"two products then a coupon", {kItem1, kItem2, kSiteCoupon}, {}, kItem2, kSiteCoupon, 0},
        {"two coupons then a product", {kShopCoupon, kH5Coupon, kItem1}, {}, kItem1, kH5Coupon, 0},
        {"links after both are known are not looked at",
         {kItem1, kShopCoupon, kItem2, kClick, kSiteCoupon},
         {"R"},
         kItem1,
         kShopCoupon,
         0},
        {"a click link replaces an earlier product link",
         {kItem1, kClick, kShopCoupon},
         {"https://item.taobao.com/item.htm?id=9"},
         "https://item.taobao.com/item.htm?id=9",
         kShopCoupon,
         1},
        {"also when it resolves to empty", {kItem1, kClick, kShopCoupon}, {""}, "", kShopCoupon, 1},
        {"an empty resolution keeps the loop going",
         {kClick, kShopCoupon, kClick},
         {"", "R2"},
         "R2",
         kShopCoupon,
         2},
        {"a later product link replaces the resolution",
         {kClick, kItem2, kH5Coupon},
         {"R"},
         kItem2,
         kH5Coupon,
         1},
        {"item.htm? without id= is a coupon on a coupon host",
         {"https://h5.m.taobao.com/item.htm?x=1", kItem1},
         {},
         kItem1,
         "https://h5.m.taobao.com/item.htm?x=1",
         0},
        {"item.htm? without id= is a click link on the click host",
         {"https://s.click.taobao.com/item.htm?e=1", kShopCoupon},
         {"R"},
         "R",
         kShopCoupon,
         1},
        {"a product link on the shop host is a product link",
         {"https://shop.m.taobao.com/item.htm?id=5", kSiteCoupon},
         {},
         "https://shop.m.taobao.com/item.htm?id=5",
         kSiteCoupon,
         0},
        {"other links are ignored", {kOther, kItem1, kOther}, {}, kItem1, "", 0},
        {"classification observes letter case",
         {"https://ITEM.TAOBAO.COM/ITEM.HTM?ID=1", "https://S.CLICK.TAOBAO.COM/x",
          "https://SHOP.M.TAOBAO.COM/x"},
         {"R"},
         "",
         "",
         0},
        {"capital scheme",
         {"HTTP://item.taobao.com/item.htm?id=7", "Https://uland.taobao.com/c?e=1"},
         {},
         "HTTP://item.taobao.com/item.htm?id=7",
         "Https://uland.taobao.com/c?e=1",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each link sits on its own line behind a label. The expected title is the first line plus
        // the first label, joined once the line break is removed.
        Text clip = gbk("标题\r\n");
        for (const Text& link : c.links)
            clip += gbk("链接:") + link + "\r\n";
        resolver_ = {c.resolved, {}};
        form_ = MemoryAddForm{};
        fill(clip);
        EXPECT_EQ(form_.product, c.product);
        EXPECT_EQ(form_.coupon, c.coupon);
        EXPECT_EQ(form_.title_text, gbk("标题链接:"));
        EXPECT_EQ(resolver_.asked.size(), c.resolutions);
        // Every request passed to the resolver must be a click-host link, never a product or
        // coupon link.
        for (const Text& asked : resolver_.asked)
            EXPECT_EQ(asked.rfind("https://s.click.taobao.com/", 0), 0u) << asked;
        EXPECT_EQ(form_.focus_calls, 1);
    }
}

TEST_F(PromotionTextTest, HostFragmentsFollowTheHostSettings) {
    // The ports differ from those in the links, and two of the links use other last labels. A
    // match needs only the fragment, so "quan.market.example" still counts as a coupon. The h5
    // fragment is the whole host, so "h5.market.local" does not match.
    MarketHosts hosts = default_market_hosts();
    hosts.shop = "shop.market.localhost:81";
    hosts.coupon_site = "quan.market.localhost:82";
    hosts.h5 = "h5.market.localhost";
    hosts.click = "go.market.localhost:83";
    set_market_hosts(hosts);
    const struct {
        Text link;
        bool coupon;
        bool click;
    } cases[] = {
        {"http://shop.market.localhost/shop/coupon.htm?activityId=1", true, false},
        {"http://quan.market.example/c?e=1", true, false},
        {"http://h5.market.localhost/x", true, false},
        {"http://h5.market.local/x", false, false},
        {"http://go.market.net/abc", false, true},
        {kShopCoupon, false, false},
        {kClick, false, false},
    };
    for (const auto& c : cases) {
        resolver_ = {{"R"}, {}};
        fill(c.link);
        EXPECT_EQ(form_.coupon, c.coupon ? c.link : "") << c.link;
        EXPECT_EQ(form_.product, c.click ? "R" : "") << c.link;
    }
}

TEST_F(PromotionTextTest, TitleIsEverythingBeforeTheFirstHttpWithoutSpacesOrLineBreaks) {
    const struct {
        const char* name;
        Text clip;
        Text title;
    } cases[] = {
        {"one line", gbk("夏季 新款 连衣裙\r\n") + kItem1, gbk("夏季新款连衣裙")},
        {"several lines, blank lines, spaces of both widths",
         gbk("  夏季 新款\r\n\r\n  \r\n原价 99 元\u3000券后 9.9 元\r\n下单链接：") + kItem1 +
             "\r\n" + kShopCoupon,
         gbk("夏季新款原价99元券后9.9元下单链接：")},
        {"bare line feeds", gbk("上\n下\r中") + kItem1, gbk("上下中")},
        {"the first http in any letter case", gbk("标题 HtTp 不是链接 ") + kItem1, gbk("标题")},
        {"text beginning with the link", kItem1 + gbk(" 标题"), ""},
        {"tabs stay", gbk("a\tb ") + kItem1, gbk("a\tb")},
    };
    for (const auto& c : cases) {
        fill(c.clip);
        EXPECT_EQ(form_.title_text, c.title) << c.name;
    }
}

TEST_F(PromotionTextTest, TextWithoutLinksEmptiesEveryBox) {
    // A text without links clears the title, product and coupon boxes, and the resolver is never
    // called. This covers an empty text and one made only of line breaks.
    for (const Text& clip : {gbk("只有标题 没有链接\r\n价格 10元"), Text(), gbk("\r\n\r\n")}) {
        form_.title_text = "old title";
        form_.product = "old product";
        form_.coupon = "old coupon";
        form_.qq_text = "12345";
        form_.focus_calls = 0;
        fill(clip);
        EXPECT_EQ(form_.title_text, "");
        EXPECT_EQ(form_.product, "");
        EXPECT_EQ(form_.coupon, "");
        EXPECT_EQ(form_.qq_text, "12345");  // the QQ box is the user's
        EXPECT_EQ(form_.focus_calls, 1);
        EXPECT_TRUE(resolver_.asked.empty());
    }
}

TEST_F(PromotionTextTest, LinkEndsAtTheFirstCharacterOutsideItsSet) {
    const struct {
        Text after;
        // The table pins which characters may end the link. A bare "/", ".", "-", "~", "+", a
        // non-ASCII character, a line break or a quote all stop it right after the ID. Query-style
        // runs with "&", "#", "%" or "_" stay in the link.
        Text kept;  // what of the suffix stays in the link
    } cases[] = {
        {"/", ""},
        {"/?", ""},
        {".", ""},
        {"-8", ""},
        {"~x", ""},
        {"+x", ""},
        {gbk("立即购买"), ""},
        {"\r\n2", ""},
        {"\"", ""},
        {"&spm=a.b#top", "&spm=a.b#top"},
        {"%20z", "%20z"},
        {"_u", "_u"},
    };
    for (const auto& c : cases) {
        fill(gbk("标题 ") + kItem1 + c.after + gbk(" 领券 ") + kShopCoupon);
        EXPECT_EQ(form_.product, kItem1 + c.kept) << c.after;
        EXPECT_EQ(form_.coupon, kShopCoupon) << c.after;
    }
    // Spaces are gone before the search, so words after a space join the link.
    fill(kItem1 + " &x=1");
    EXPECT_EQ(form_.product, kItem1 + "&x=1");
    // A colon right after the scheme is no link at all.
    fill("https:://item.taobao.com/item.htm?id=1");
    EXPECT_EQ(form_.product, "");
}

// A port after the host stays in the link when a path, query or fragment follows it; any
// other colon ends the link as before.
TEST_F(PromotionTextTest, APortAfterTheHostStaysInTheLink) {
    const struct {
        const char* text;
        const char* link;
    } cases[] = {
        {"http://item.localhost:8080/item.htm?id=1", "http://item.localhost:8080/item.htm?id=1"},
        {"http://127.0.0.1:9/item.htm?id=2", "http://127.0.0.1:9/item.htm?id=2"},
        {"http://item.localhost:8080?item.htm?id=3", "http://item.localhost:8080?item.htm?id=3"},
        {"http://item.localhost:http/item.htm?id=4", "http://item.localhost"},
        {"http://item.localhost:80", "http://item.localhost"},
        {"http://item.localhost:80x/item.htm?id=5", "http://item.localhost"},
        {"http://a.localhost/x:80/item.htm?id=6", "http://a.localhost/x"},
    };
    // These cases use kLinkPattern directly, so they check the pattern apart from the form
    // filling.
    RegexObject links;
    for (const auto& c : cases) {
        ASSERT_TRUE(links.Search(kLinkPattern, c.text));
        ASSERT_GE(links.MatchCount(), 1) << c.text;
        EXPECT_EQ(links.MatchText(1), c.link) << c.text;
    }
}

TEST_F(PromotionTextTest, MegabytesOfLinksRunThrough) {
    Text clip = gbk("大量 链接\r\n");
    const Text block = gbk("商品 ") + kOther + "\r\n\r\n" + kItem1 + "/x" + gbk("券后价\r\n");
    // Each block repeats an unrelated link and a product link with a suffix that gets cut, growing
    // the text to 4 MiB. The last product before the coupon is kItem2, and the kItem1 after the
    // coupon is never looked at.
    while (clip.size() < (4u << 20))
        clip += block;
    clip += kItem2 + "\r\n" + kSiteCoupon + "\r\n" + kItem1;
    fill(clip);
    // The title is the first line without its space, plus the word before the first block's link.
    EXPECT_EQ(form_.title_text, gbk("大量链接商品"));
    EXPECT_EQ(form_.product, kItem2);
    EXPECT_EQ(form_.coupon, kSiteCoupon);

    // And as many short links, every one of them resolved.
    Text clicks;
    // With no scripted answers, every click link resolves to empty, so the coupon stays unknown
    // and the scan reaches the last link.
    while (clicks.size() < (1u << 20))
        clicks += kClick + "\r\n";
    resolver_ = {};
    fill(clicks);
    // Each entry is a link plus "\r\n", and the text holds only whole entries, so this division
    // counts the links exactly.
    EXPECT_EQ(resolver_.asked.size(), clicks.size() / (kClick.size() + 2));
    EXPECT_EQ(form_.product, "");
}

// Through the real resolver: the click host of the settings is the loopback server.
TEST_F(PromotionTextTest, ShortLinkResolvedOverTheWire) {
    // Redirects go through the loopback server until the final redirect points at a product link.
    // The Host header carries the server's port, and the handler reuses it in its redirect
    // targets. The third step answers only the exact query with the expected Referer. Any other
    // request gets an empty 200 page.
    LoopbackServer server([](const RecordedRequest& r) {
        const std::string host = r.header("Host");
        const std::string port = host.substr(host.find(':'));
        if (r.target == "/abc")
            return Reply::redirect(302, "http://go.click.localhost" + port + "/t?tu=1");
        if (r.target == "/t?tu=1")
            return Reply::redirect(302, "http://go.click.localhost" + port + "/u?a=1&et=K");
        if (r.target == "/t?tu=1&ref=&et=K" &&
            r.header("Referer") == "http://go.click.localhost" + port + "/u?a=1&et=K") {
            return Reply::redirect(302, "https://item.taobao.com/item.htm?id=4242");
        }
        return Reply::ok("");
    });
    ASSERT_TRUE(server.running());
    MarketHosts hosts = default_market_hosts();
    hosts.click = "go.click.localhost";
    set_market_hosts(hosts);

    const Text port = ":" + std::to_string(server.port());
    clipboard_.content =
        gbk("好物\r\n") + "http://go.click.localhost" + port + "/abc\r\n" + kShopCoupon;
    FillFromPromotionText(clipboard_, form_);
    EXPECT_EQ(form_.product, "https://item.taobao.com/item.htm?id=4242");
    EXPECT_EQ(form_.coupon, kShopCoupon);
    // The number of requests the server receives is fixed at eight.
    EXPECT_EQ(server.request_count(), 5u + 1 + 1 + 1);
}

}  // namespace
}  // namespace korvane
