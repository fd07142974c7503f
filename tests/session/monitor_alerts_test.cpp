// A monitor pass against the loopback marketplace, its checks handed to a check session that
// pushes to a loopback webhook: what the endpoint receives, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "monitor/monitor_cycle.h"
#include "probes/hosts.h"
#include "probes/probes.h"
#include "session/check_session.h"
#include "shell/settings_file.h"
#include "support/loopback_server.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

// Title and product id end in the activity digit, so activity 1 gives 保温杯1 and 601; only the
// figures at add are filled, leaving current sales and claimed to the check.
WatchEntry row(const char* activity, const std::string& link, const Text& state) {
    WatchEntry e;
    e.cells[kColQq] = "12345";
    e.cells[kColTitle] = gbk("保温杯") + activity;
    e.cells[kColProductId] = Text("60") + activity;
    e.cells[kColSalesAtAdd] = "120";
    e.cells[kColCouponLink] = link;
    e.cells[kColCouponTotal] = "100";
    e.cells[kColClaimedAtAdd] = "20";
    e.cells[kColState] = state;
    return e;
}

TEST(MonitorAlerts, APassPushesOneGoneAndOneBackWithTheirExactBodies) {
    test::ZoneScope zone("CST-8");
    // Item pages sell 150; the coupon of activity 1 has run out, that of activity 2 is valid
    // with 40 claimed.
    LoopbackServer market([](const RecordedRequest& r) { return test::small_marketplace(r, "1"); });
    LoopbackServer webhook;
    ASSERT_TRUE(market.running() && webhook.running());
    // All six market hosts point at the loopback marketplace, so marketplace_probes fetch from it.
    const std::string at = "127.0.0.1:" + std::to_string(market.port());
    set_market_hosts({at, at, at, at, at, at});

    test::TempDir dir("monalerts");
    // Generic push format to the loopback webhook, with nothing else set.
    std::ofstream(settings_file_path(dir.path()), std::ios::binary)
        << gbk("[提醒设置]\r\n推送方式=通用\r\n推送地址=") << webhook.url("/hook") << "\r\n";
    CheckSession session(dir.path());

    MemoryWatchTable table;
    // Valid until now, then gone; gone until now, then valid again.
    const std::string link1 = "http://" + at + "/shop/coupon.htm?activityId=1&sellerId=77";
    const std::string link2 = "http://" + at + "/shop/coupon.htm?activityId=2&sellerId=77";
    // Rows in this order give the push order asserted below: the gone push first, then the back
    // push.
    table.append_rows({row("1", link1, state_valid()), row("2", link2, state_gone())});
    MonitorRun run;
    MonitorSetup setup;
    setup.table = &table;
    // The interval is never waited out, since the pass-done callback stops the run.
    setup.interval_text = [] { return Text("10"); };
    const PageProbes probes = marketplace_probes();
    setup.fetch_item = probes.fetch_item;
    setup.fetch_coupon = probes.fetch_coupon;
    setup.clock = [] { return DateTime{2026, 12, 12, 14, 5, 0}; };
    setup.row_pause_ms = 0;
    setup.on_row_result = [&](const RowCheckResult& r) { session.on_row_result(r); };
    setup.on_pass_done = [&] { run.stop(); };
    NoEventPump events;
    monitor_loop(run, setup, events);
    // Waits up to 30 s for both pushes to reach the webhook before its requests are read.
    ASSERT_TRUE(session.finish(30s).pushes_delivered);
    // Puts the default hosts back so later tests do not fetch from this server.
    set_market_hosts(default_market_hosts());

    const auto requests = webhook.requests();
    ASSERT_EQ(requests.size(), 2u);
    // sold is 150 − 120 = 30; a gone coupon gives no current claimed or rate, and last_reading
    // carries the row's earlier claimed_now and rate, which were empty.
    EXPECT_EQ(requests[0].body,
              "{\"event\": \"coupon_gone\", \"title\": \"保温杯1\", \"product_id\": \"601\", "
              "\"coupon_link\": \"" +
                  link1 +
                  "\", \"sales_at_add\": \"120\", \"sales_now\": \"150\", \"sold\": \"30\", "
                  "\"claimed_at_add\": \"20\", \"state\": \"优惠券不存在,或领光\", "
                  "\"checked_at\": \"2026-12-12T14:05:00+08:00\", "
                  "\"last_reading\": {\"claimed_now\": \"\", \"rate\": \"\"}}");
    // A valid coupon puts claimed_now and rate at top level and sends no last_reading; the +08:00
    // offset comes from the CST-8 zone.
    EXPECT_EQ(requests[1].body,
              "{\"event\": \"coupon_back\", \"title\": \"保温杯2\", \"product_id\": \"602\", "
              "\"coupon_link\": \"" +
                  link2 +
                  "\", \"sales_at_add\": \"120\", \"sales_now\": \"150\", \"sold\": \"30\", "
                  "\"claimed_at_add\": \"20\", \"claimed_now\": \"40\", \"rate\": \"75\", "
                  "\"state\": \"状态正常\", \"checked_at\": \"2026-12-12T14:05:00+08:00\"}");
}

}  // namespace
}  // namespace korvane
