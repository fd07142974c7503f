// The monitor with the real probes against a loopback marketplace that misbehaves.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "monitor/monitor_cycle.h"
#include "probes/endpoints.h"
#include "probes/hosts.h"
#include "probes/probes.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

// Runs the real marketplace probes against a loopback server whose handler each test sets.
class MonitorLoopbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a listening server, every request in these tests would fail for the wrong
        // reason.
        ASSERT_TRUE(server_.running());
        const std::string at = "127.0.0.1:" + std::to_string(server_.port());
        // All six market hosts point at the loopback address, so every probe request reaches this
        // server.
        set_market_hosts({at, at, at, at, at, at});
        setup_.table = &table_;
        // "0" is not taken as an interval, but interval_pause ignores the minutes anyway and rests
        // 10 ms.
        setup_.interval_text = [] { return Text("0"); };
        setup_.row_pause_ms = 0;
        setup_.interval_pause = [](int32_t) { return 10; };
        const PageProbes probes = marketplace_probes();
        setup_.fetch_item = probes.fetch_item;
        setup_.fetch_coupon = probes.fetch_coupon;
    }
    // Puts the default hosts back, so later tests do not send requests to a server that is gone.
    void TearDown() override { set_market_hosts(default_market_hosts()); }

    void add_row(const Text& id, const Text& activity) {
        const int row = table_.insert_row();
        table_.set_cell(row, kColProductId, id);
        // The coupon link is built from the activity, which lets the server tell one row's coupon
        // from another's.
        table_.set_cell(row, kColCouponLink, coupon_page_url(activity, "9"));
        table_.set_cell(row, kColSalesAtAdd, "100");
    }

    LoopbackServer server_;
    MemoryWatchTable table_;
    MonitorSetup setup_;
};

TEST_F(MonitorLoopbackTest, StopWhileARequestHangsAbortsItAndWritesNothing) {
    // The server takes each request and never answers, so the monitor's request hangs.
    server_.set_handler([](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    add_row("1", "1");
    Monitor monitor(setup_);
    monitor.start();
    // The stop comes only after a request has reached the server.
    ASSERT_TRUE(server_.wait_for_requests(1, 5s));
    const auto t0 = std::chrono::steady_clock::now();
    monitor.stop();
    NoEventPump events;
    monitor.shut_down(events);
    // The hung request is aborted, not waited out: stop and shut_down end within 2 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    // The row had no figures and none were written, so both cells stay empty.
    EXPECT_EQ(table_.get_cell(0, kColSalesNow), "");
    EXPECT_EQ(table_.get_cell(0, kColState), "");
}

TEST_F(MonitorLoopbackTest, FaultyPagesAreRetriedAndEveryRowKeepsItsOwnFigures) {
    // Item pages that drop, answer garbage or fail; coupons that are valid or gone
    // (small_marketplace.h, figures by ID). Each row's figures must come from its own product.
    server_.set_handler([](const RecordedRequest& r) {
        return test::small_marketplace(r, {}, test::MarketFigures::by_id);
    });
    // Numeric IDs get figures from their ID: "7" reads 107 sales, so sold is 107 − 100 = 7.
    add_row("7", "4");
    add_row("drop", "gone");
    add_row("junk", "5");
    add_row("bad", "6");
    add_row("13", "gone");

    int passes = 0;
    std::mutex m;
    std::condition_variable done;
    setup_.on_pass_done = [&] {
        std::lock_guard lock(m);
        ++passes;
        done.notify_all();
    };
    Monitor monitor(setup_);
    monitor.start();
    {
        std::unique_lock lock(m);
        // Waits up to 20 s for the first pass; the retries of faulty pages take time.
        ASSERT_TRUE(done.wait_for(lock, 20s, [&] { return passes >= 1; }));
    }
    monitor.stop();
    NoEventPump events;
    monitor.shut_down(events);

    const struct {
        const char* sales;
        const char* sold;
        const char* claimed;
        const char* state;
    } expected[] = {
        {"107", "7", "4", "状态正常"},
        // Unreadable item pages keep the figures the row had (none yet).
        {"", "", "", "优惠券不存在,或领光"},
        {"", "", "5", "检测失败"},
        {"", "", "6", "检测失败"},
        {"113", "13", "", "优惠券不存在,或领光"},
    };
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(table_.get_cell(row, kColSalesNow), expected[row].sales);
        EXPECT_EQ(table_.get_cell(row, kColSold), expected[row].sold);
        EXPECT_EQ(table_.get_cell(row, kColClaimedNow), expected[row].claimed);
        EXPECT_EQ(table_.get_cell(row, kColState), gbk(expected[row].state));
    }
    // Three tries for every item page that never showed its marker.
    size_t drop_requests = 0;
    for (const auto& r : server_.requests())
        drop_requests += r.target.find("id=drop") != std::string::npos;
    // At least three requests for the dropped item page show it was retried before it was given
    // up.
    EXPECT_GE(drop_requests, 3u);
}

}  // namespace
}  // namespace korvane
