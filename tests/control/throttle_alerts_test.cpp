// A host that throttles the controller's checks for long enough raises one `throttled` and,
// once it answers again, one `throttle_over`; its rows are checked, never failed.
#include <gtest/gtest.h>

#include <mutex>

#include "control/monitor_controller.h"
#include "monitor/monitor_run.h"
#include "probes/hosts.h"
#include "support/small_marketplace.h"
#include "support/temp_dir.h"
#include "support/throttling_marketplace.h"
#include "watchlist/memory_watch_table.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Observer that keeps only the alerts, each as its kind name followed by the host it concerns, so
// the test can compare the exact order of host alerts; it overrides alerts_raised alone.
class HostAlerts final : public ControllerObserver {
  public:
    // The lock is there because the controller may call observers from its own threads; events are
    // appended in the order they arrive.
    void alerts_raised(const std::vector<AlertEvent>& events) override {
        std::lock_guard lock(mutex_);
        for (const AlertEvent& e : events)
            heard_.push_back(std::string(alert_kind_name(e.kind)) + " " + e.host);
    }
    // Returns a copy taken under the lock, so the caller never reads the list while an alert is
    // being added.
    std::vector<std::string> heard() const {
        std::lock_guard lock(mutex_);
        return heard_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> heard_;
};

TEST(ThrottleAlertsTest, OneThrottledAndOneThrottleOverPerEpisodeAndNoRowFails) {
    test::ThrottlingMarketplace market;
    ASSERT_TRUE(market.running());
    const std::string item = market.host("item");
    const std::string shop = market.host("shop");
    // Sends the second host slot to the shop host and every other slot to the item host, so only
    // the item host's script below can throttle.
    set_market_hosts({item, shop, item, item, item, item});
    // The item host first answers with a page, then throttles with a 429 whose Retry-After is 2
    // seconds, longer than the 500 ms alert threshold set below.
    market.script(item, {test::ScriptedAnswer::page(),
                         test::ScriptedAnswer::throttle(429, test::RetryAfterForm::seconds, 2)});
    test::TempDir dir("throttle-alerts");
    MemoryWatchTable table;
    table.append_rows({test::added_row("1"), test::added_row("2"), test::added_row("3")});
    HostAlerts alerts;
    ControllerOptions options;
    options.observers = {&alerts};
    options.request_gap_ms = 0;
    options.probe_timeout_s = 5;
    options.throttle_alert_after = 500ms;
    {
        MonitorController control(dir.path(), table, std::move(options));
        MonitorRun run;
        control.check_once(run);
        control.finish(ExitSave::none, 5s, 1s);
    }
    // The hosts are global settings, so they are reset here for the tests that run after this one.
    set_market_hosts(default_market_hosts());
    const std::vector<std::string> expected = {"throttled " + item, "throttle_over " + item};
    EXPECT_EQ(alerts.heard(), expected);
    // Every row ends valid: throttling delays a check, it does not fail it.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(table.get_cell(row, kColState), state_valid()) << "row " << row;
}

}  // namespace
}  // namespace korvane
