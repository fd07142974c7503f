// One rule from what a check read to everything that tells of it: for each mix of item page,
// coupon page and the row's state before, one monitor pass through a check session that
// pushes to a loopback hook, and then column 12, the row's colour, the stale marks, the
// failed count, the alert raised, the desktop summary and the fields of the push.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "alerts/alert_text.h"
#include "monitor/monitor_cycle.h"
#include "session/check_session.h"
#include "shell/settings_file.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"
#include "watchlist/status_summary.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

// Outcomes a fetch can stand for; item_page gives the same empty text for unreadable and gone,
// while coupon_page has a body for each.
enum class Page { read, unreadable, gone };

const Text& item_page(Page p) {
    // Item page from which a check reads sales of 150.
    static const Text read = gbk("<b>月销 150 笔</b>");
    static const Text unreadable;
    return p == Page::read ? read : unreadable;
}

const Text& coupon_page(Page p) {
    // Coupon page with 40 claimed.
    static const Text read = gbk("优惠券 <span class=\"count\">40</span>");
    // Coupon page body the check reads as the coupon being gone.
    static const Text gone = gbk("优惠券 该优惠券不存在或者已经过期");
    // Page with neither figure, which the check cannot read.
    static const Text unreadable = gbk("<html>busy</html>");
    return p == Page::read ? read : p == Page::gone ? gone : unreadable;
}

TEST(FailureModel, WhatACheckReadDecidesEverythingThatTellsOfIt) {
    test::ZoneScope zone("CST-8");
    // Each case pairs the two pages and the state before with everything expected after one check.
    const struct {
        const char* name;
        Page item, coupon;
        const Text& before;
        const Text& state;  // column 12 after the check
        Colour colour;
        bool sales_stale, claimed_stale;
        int failed;          // counted as failed: by the check and by the table's counts
        const char* event;   // the alert it raises, "" for none
        const char* summary; // the desktop notification of the pass (UTF-8)
        std::vector<std::string> push_has, push_lacks;
    } cases[] = {
        {"both read", Page::read, Page::read, state_unchecked(), state_valid(), kColourGreen,
         false, false, 0, "", "", {}, {}},
        {"both read after gone", Page::read, Page::read, state_gone(), state_valid(),
         kColourGreen, false, false, 0, "coupon_back", "优惠券恢复：保温杯",
         {"\"sales_now\": \"150\"", "\"claimed_now\": \"40\"", "\"state\": \"状态正常\""},
         {"last_reading"}},
        {"item page unreadable", Page::unreadable, Page::read, state_valid(), state_failed(),
         kColourAmber, true, false, 1, "check_failed", "连续 1 次检测失败：保温杯",
         {"\"state\": \"检测失败\"", "\"last_reading\": {\"sales_now\": \"90\"",
          "\"claimed_now\": \"40\""},
         {"\"sales_at_add\": \"100\", \"sales_now\""}},
        {"coupon page unreadable", Page::read, Page::unreadable, state_valid(), state_failed(),
         kColourAmber, false, true, 1, "check_failed", "连续 1 次检测失败：保温杯",
         {"\"state\": \"检测失败\"", "\"sales_now\": \"150\"",
          "\"last_reading\": {\"claimed_now\": \"7\""},
         {}},
        // The coupon page's news stands, and the sales figures are not passed off as read.
        {"gone while the item page is unreadable", Page::unreadable, Page::gone, state_valid(),
         state_gone(), kColourRed, true, false, 0, "coupon_gone", "优惠券失效：保温杯",
         {"\"state\": \"优惠券不存在,或领光\"", "\"last_reading\": {\"sales_now\": \"90\""},
         {"检测失败", "\"sales_at_add\": \"100\", \"sales_now\""}},
        {"both unreadable after gone", Page::unreadable, Page::unreadable, state_gone(),
         state_failed(), kColourAmber, true, true, 1, "check_failed",
         "连续 1 次检测失败：保温杯", {"\"state\": \"检测失败\""}, {"coupon_back"}},
        {"still gone", Page::read, Page::gone, state_gone(), state_gone(), kColourRed, false,
         false, 0, "", "", {}, {}},
    };
    // Each case gets its own hook, folder and session, so no push or state carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer hook;
        test::TempDir dir("failure-model");
        // GBK settings with CRLF breaks: one failure is enough for check_failed, and pushes go to
        // the loopback hook in the generic format.
        std::ofstream(settings_file_path(dir.path()), std::ios::binary)
            << gbk("[提醒设置]\r\n失败次数=1\r\n推送方式=通用\r\n推送地址=") << hook.url("/hook")
            << "\r\n";
        std::vector<AlertEvent> events;
        CheckSessionOptions options;
        // Keeps every alert the session raises, to compare the first one and the pass summary.
        options.on_alerts = [&](const std::vector<AlertEvent>& e) {
            events.insert(events.end(), e.begin(), e.end());
        };
        CheckSession session(dir.path(), options);

        // The row's old figures (sales 90 under 100 at add, so sold -10, and claimed 7) differ
        // from the page's 150 and 40, so a push body shows which figures were read now and which
        // are kept under last_reading.
        MemoryWatchTable table;
        WatchEntry row;
        row.cells[kColTitle] = gbk("保温杯");
        row.cells[kColProductId] = "601";
        row.cells[kColSalesAtAdd] = "100";
        row.cells[kColSalesNow] = "90";
        row.cells[kColSold] = "-10";
        row.cells[kColCouponLink] = "http://coupon.localhost/c?id=601";
        row.cells[kColClaimedAtAdd] = "5";
        row.cells[kColClaimedNow] = "7";
        row.cells[kColRate] = "3";
        row.cells[kColState] = c.before;
        table.append_rows({row});

        std::vector<RowCheckResult> results;
        MonitorRun run;
        MonitorSetup setup;
        setup.table = &table;
        setup.row_pause_ms = 0;
        // A fixed clock keeps checked_at the same in every case.
        setup.clock = [] { return DateTime{2026, 12, 12, 14, 5, 0}; };
        // Both fetchers ignore their arguments and return the case's page.
        setup.fetch_item = [&](const Text&, int, const std::atomic<bool>*) {
            return PageResult::of(item_page(c.item));
        };
        setup.fetch_coupon = [&](const Text&, int, const std::atomic<bool>*) {
            return PageResult::of(coupon_page(c.coupon));
        };
        // Each row result goes to the session as the monitor hands it, and is kept for the checks
        // below.
        setup.on_row_result = [&](const RowCheckResult& r) {
            results.push_back(r);
            session.on_row_result(r);
        };
        // Stopping at the end of the first pass makes monitor_loop return after the single row is
        // checked once.
        setup.on_pass_done = [&] { run.stop(); };
        NoEventPump pump;
        monitor_loop(run, setup, pump);
        // Waits up to 30 s for delivery, so the hook's requests are complete before they are
        // counted.
        ASSERT_TRUE(session.finish(30s).pushes_delivered);

        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(table.get_cell(0, kColState), c.state);
        // The colour is derived from column 12's text, so it follows the state written.
        EXPECT_EQ(state_colour(row_state(table.get_cell(0, kColState))), c.colour);
        // Stale marks tell which current figures are left from an earlier reading.
        const StaleFigures stale = table.stale_figures(0);
        EXPECT_EQ(stale.covers(kColSalesNow), c.sales_stale);
        EXPECT_EQ(stale.covers(kColClaimedNow), c.claimed_stale);
        EXPECT_EQ(results[0].failed() ? 1 : 0, c.failed);
        // The table's own count of failed rows must agree with the check's verdict.
        EXPECT_EQ(count_states(table).failed, c.failed);
        EXPECT_EQ(events.empty() ? std::string() : std::string(alert_kind_name(events[0].kind)),
                  c.event);
        // The summary is converted from GBK to UTF-8 to compare with the case's literal; with no
        // alert both sides are empty.
        EXPECT_EQ(utf8_from_gbk(alert_pass_summary(events)), c.summary);

        const auto pushes = hook.requests();
        // One push for each alert raised.
        ASSERT_EQ(pushes.size(), events.size());
        // With no push the body is empty; the cases without an alert list nothing it must contain.
        const std::string body = pushes.empty() ? std::string() : pushes[0].body;
        for (const std::string& part : c.push_has)
            EXPECT_NE(body.find(part), std::string::npos) << part << "\n" << body;
        for (const std::string& part : c.push_lacks)
            EXPECT_EQ(body.find(part), std::string::npos) << part << "\n" << body;
    }
}

}  // namespace
}  // namespace korvane
