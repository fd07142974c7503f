/*
 * Tests the page probes against a loopback server that stands in for every market host, along with
 * the helpers that build links, read host settings from the environment and turn page figures into
 * numbers. Before each test the fixture points all six hosts at the server, and afterwards it puts
 * the defaults back. answer scripts the replies. fetch_item_page retries up to the given count
 * until the page holds its marker, then returns a PageResult; describe_page_failure turns that
 * result's page, error and status into a message.
 */
#include "probes/probes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "probes/derived_values.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "support/loopback_server.h"
#include "text/code_page.h"

namespace korvane {
namespace {

using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

class ProbesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        // Each host keeps the server's port, so the Host header carries it, as the item test
        // checks.
        const std::string at = ":" + std::to_string(server_.port());
        set_market_hosts({"detail.localhost" + at, "shop.localhost" + at, "item.localhost" + at,
                          "click.localhost" + at, "coupon.localhost" + at, "h5.localhost" + at});
    }
    // Hosts are process-wide, so they are reset here to keep later tests off the loopback names.
    void TearDown() override { set_market_hosts(default_market_hosts()); }

    // Answers the pages in turn, repeating the last one.
    void answer(std::vector<std::string> utf8_pages) {
        // The lambda is not mutable, so the reply counter lives behind a shared_ptr. The const
        // call can still advance it, and every copy of the handler shares one count.
        server_.set_handler([pages = std::move(utf8_pages),
                             n = std::make_shared<size_t>(0)](const RecordedRequest&) {
            // Clamping to the last index repeats the final page: with {busy, marker} the requests
            // get pages 0, 1, 1, and so on. The list must hold at least one page.
            const size_t i = std::min((*n)++, pages.size() - 1);
            return Reply::ok(pages[i]);
        });
    }

    LoopbackServer server_;
};

TEST_F(ProbesTest, ItemProbeAsksTheDetailServiceWithTheClientDefaultsOnly) {
    // The count holds spaces, so the test strips them after cutting out the text between the two
    // markers, which gives 1234. One request is enough because the first reply already has the
    // marker.
    answer({"{\"sales\":\"月销 1 234 笔\"}"});
    const Text page = fetch_item_page("5201314", 3).page;
    EXPECT_EQ(text_strip_spaces(text_between(page, gbk("月销"), gbk("笔"))), "1234");
    ASSERT_EQ(server_.request_count(), 1u);
    const RecordedRequest r = server_.last_request();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/cache/wdetail/5.0/?id=5201314");
    EXPECT_EQ(r.header("Host"), "detail.localhost:" + std::to_string(server_.port()));
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
}

TEST_F(ProbesTest, CouponProbeSendsItsOwnBrowserUserAgent) {
    answer({"<p>优惠券</p>"});
    const Text link = coupon_page_url("222", "111");
    EXPECT_EQ(fetch_coupon_page(link, 1).page, gbk("<p>优惠券</p>"));
    const RecordedRequest r = server_.last_request();
    EXPECT_EQ(r.target, "/shop/coupon.htm?activityId=222&sellerId=111");
    EXPECT_EQ(r.header("User-Agent"),
              "Mozilla/5.0 (Windows NT 5.1) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/45.0.2454.101 Safari/537.36");
    // Counting the header shows that the coupon agent replaces the client default rather than
    // being sent beside it.
    int user_agents = 0;
    for (const auto& h : r.headers)
        user_agents += h.name == "User-Agent";
    EXPECT_EQ(user_agents, 1);
}

// The probe stops at the first page with the marker and otherwise makes exactly tries requests. It
// returns the last page it got even without the marker, so with one try the later marker page is
// never requested.
TEST_F(ProbesTest, TriesUntilTheMarkerAppearsThenStops) {
    const struct {
        std::vector<std::string> pages;
        int tries;
        size_t requests;
        const char* result;
    } cases[] = {
        {{"busy", "busy", "月销5笔"}, 3, 3, "月销5笔"},
        {{"busy", "月销5笔"}, 3, 2, "月销5笔"},
        {{"busy"}, 3, 3, "busy"},
        {{"busy", "月销5笔"}, 1, 1, "busy"},
    };
    for (const auto& c : cases) {
        server_.clear_requests();
        answer(c.pages);
        const size_t before = server_.request_count();
        EXPECT_EQ(fetch_item_page("1", c.tries).page, gbk(c.result));
        EXPECT_EQ(server_.request_count() - before, c.requests);
    }
}

TEST_F(ProbesTest, UnreadablePagesGiveText) {
    server_.set_handler([](const RecordedRequest& r) {
        if (r.target.find("id=drop") != std::string::npos) {
            return Reply::failing(test::Fault::close_before_reply);
        }
        // The body has a zero byte in the middle, and everything after it, the trailing bytes
        // included, is left out of the text.
        Reply reply = Reply::ok(std::string("\xE6\x9C\x88\xE9\x94\x80", 6) + std::string(1, '\0') +
                                "tail\xFF\xFE");
        return reply;
    });
    EXPECT_EQ(fetch_item_page("drop", 2).page, "");
    EXPECT_EQ(fetch_item_page("zero", 1).page, gbk("月销"));  // a zero byte ends the text
}

// What the last try met travels with its page, so a message can say why a page was unreadable.
TEST_F(ProbesTest, TheLastTryTellsWhyThePageIsUnreadable) {
    server_.set_handler([](const RecordedRequest& r) {
        if (r.target.find("id=drop") != std::string::npos) {
            return Reply::failing(test::Fault::close_before_reply);
        }
        if (r.target.find("id=500") != std::string::npos) {
            Reply reply = Reply::ok("busy");
            reply.status = 500;
            return reply;
        }
        return Reply::ok("no marker here");
    });
    // A dropped connection reports broken with status 0. A 500 reply reports no transfer error but
    // keeps its status. A 200 page without the marker reports that the marker is missing.
    // describe_page_failure picks its message from these fields.
    const struct {
        const char* id;
        TransferError error;
        int status;
        const char* cause;
    } cases[] = {
        {"drop", TransferError::broken, 0, "连接中断或服务器应答无效"},
        {"500", TransferError::none, 500, "服务器返回状态 500"},
        {"plain", TransferError::none, 200, "页面中没有“月销”"},
    };
    for (const auto& c : cases) {
        const PageResult r = fetch_item_page(c.id, 2);
        EXPECT_EQ(r.error, c.error) << c.id;
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(describe_page_failure(r, gbk("月销")), gbk(c.cause)) << c.id;
    }
    // With nothing listening on this port, every connection is refused and the fetch reports
    // cannot_connect; TearDown restores the hosts afterwards.
    const std::string closed = "127.0.0.1:" + std::to_string(test::closed_loopback_port());
    set_market_hosts({closed, closed, closed, closed, closed, closed});
    const PageResult refused = fetch_item_page("1", 1);
    EXPECT_EQ(refused.error, TransferError::cannot_connect);
    EXPECT_EQ(describe_page_failure(refused, gbk("月销")),
              gbk("无法连接（连接被拒绝或主机不可达）"));
}

TEST_F(ProbesTest, StoppedRunMakesNoRequest) {
    // The stop flag is set before the calls, so neither fetch sends anything: the item fetch
    // reports stopped and the coupon fetch returns an empty page.
    std::atomic<bool> stop{true};
    EXPECT_EQ(fetch_item_page("1", 3, &stop).error, TransferError::stopped);
    EXPECT_EQ(fetch_coupon_page(coupon_page_url("1", "2"), 3, &stop).page, "");
    EXPECT_EQ(server_.request_count(), 0u);
}

TEST(DerivedValues, GonePhrasesTotalsAndRates) {
    EXPECT_TRUE(coupon_gone(gbk("优惠券 该优惠券不存在或者已经过期")));
    EXPECT_TRUE(coupon_gone(gbk("您浏览店铺不存在或已经关闭了")));
    EXPECT_FALSE(coupon_gone(gbk("优惠券 count\">3<")));
    EXPECT_FALSE(coupon_gone(""));
    // coupon_total adds two counts given as text, and an empty count reads as zero. 80 and 20 give
    // 100, and a sum past 2147483647 stays at 2147483647.
    EXPECT_EQ(coupon_total("80", "20"), 100);
    EXPECT_EQ(coupon_total("", "20"), 20);
    EXPECT_EQ(coupon_total("2147483647", "1"), 2147483647);
    // units_sold subtracts the second count from the first, so a fall comes out negative and an
    // empty first count gives -100. The 32-bit result wraps: -2147483648 minus 1 gives 2147483647.
    EXPECT_EQ(units_sold("150", "100"), 50);
    EXPECT_EQ(units_sold("90", "100"), -10);
    EXPECT_EQ(units_sold("", "100"), -100);
    EXPECT_EQ(units_sold("-2147483648", "1"), 2147483647);  // wraps, never undefined
    // conversion_rate is units per hundred of the count, to one decimal: 7 of 30 gives 23.3, and
    // -10 of 40 gives -25. A zero count gives infinity, and 0 over unreadable text gives NaN.
    EXPECT_FLOAT_EQ(conversion_rate(7, "30"), 23.3f);
    EXPECT_FLOAT_EQ(conversion_rate(-10, "40"), -25.0f);
    EXPECT_TRUE(std::isinf(conversion_rate(5, "0")));
    EXPECT_TRUE(std::isnan(conversion_rate(0, "abc")));
}

TEST(Endpoints, LinksFollowTheConfiguredHosts) {
    const MarketHosts saved = market_hosts();
    set_market_hosts(
        {"detail.test", "shop.test:8080", "item.test", "click.test", "site.test", "h5.test"});
    // Item links use https and the item host, while detail and coupon links use http. Ids are
    // inserted as given, including a space or an empty string, and a host's port is kept.
    EXPECT_EQ(item_page_link("42"), "https://item.test/item.htm?id=42");
    EXPECT_EQ(item_detail_url(""), "http://detail.test/cache/wdetail/5.0/?id=");
    EXPECT_EQ(item_detail_url("7 8"), "http://detail.test/cache/wdetail/5.0/?id=7 8");
    EXPECT_EQ(coupon_page_url("1", "2"),
              "http://shop.test:8080/shop/coupon.htm?activityId=1&sellerId=2");
    set_market_hosts(saved);
}

// The demo and any local simulator stand in for the marketplace through these variables.
TEST(MarketHostsTest, EnvironmentOverridesEachDefaultThatItSets) {
    const char* names[] = {"MARKET_ITEM_DETAIL_HOST", "MARKET_SHOP_HOST",        "MARKET_ITEM_HOST",
                           "MARKET_CLICK_HOST",       "MARKET_COUPON_SITE_HOST", "MARKET_H5_HOST"};
    for (const char* name : names)
        unsetenv(name);
    const MarketHosts d = default_market_hosts();
    EXPECT_EQ(d.item_detail, "hws.m.taobao.com");
    EXPECT_EQ(d.shop, "shop.m.taobao.com");
    EXPECT_EQ(d.item, "item.taobao.com");
    EXPECT_EQ(d.click, "s.click.taobao.com");
    EXPECT_EQ(d.coupon_site, "uland.taobao.com");
    EXPECT_EQ(d.h5, "h5.m.taobao.com");

    setenv("MARKET_ITEM_DETAIL_HOST", "detail.localhost:9001", 1);
    setenv("MARKET_SHOP_HOST", "shop.localhost:9001", 1);
    // A variable set to empty counts as unset, and the coupon-site variable is never set, so both
    // keep their defaults.
    setenv("MARKET_ITEM_HOST", "", 1);  // empty: the default stays
    setenv("MARKET_CLICK_HOST", "s.click.localhost:9001", 1);
    setenv("MARKET_H5_HOST", "h5.localhost:9001", 1);
    const MarketHosts h = market_hosts_from_environment();
    for (const char* name : names)
        unsetenv(name);
    EXPECT_EQ(h.item_detail, "detail.localhost:9001");
    EXPECT_EQ(h.shop, "shop.localhost:9001");
    EXPECT_EQ(h.item, "item.taobao.com");
    EXPECT_EQ(h.click, "s.click.localhost:9001");
    EXPECT_EQ(h.coupon_site, "uland.taobao.com");
    EXPECT_EQ(h.h5, "h5.localhost:9001");
}

}  // namespace
}  // namespace korvane
