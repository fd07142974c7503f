// Alerts from a row's figures: coupon_low when the coupons left fall to the line, once per
// fall, and sales_surge when the monthly sales jump between two readings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "alerts/alert_settings.h"
#include "alerts/alert_text.h"
#include "alerts/alert_tracker.h"

namespace korvane {
namespace {

using test::check_result;
using test::watch_row;
using Kinds = std::vector<AlertKind>;

// One check of the row: its state, 券总数量, 现已领取, and 现在销量 before and after.
struct Check {
    const char* state;  // "ok", "gone" or "failed"
    // Figures are strings written straight into the row's cells, so cases can give an empty or
    // zero total to test a row with nothing to measure by.
    const char* total;
    const char* claimed;
    // sales_before goes into the result's previous_sales, not into the row; sales_now becomes the
    // row's current sales.
    const char* sales_before;
    const char* sales_now;
};

// Any state other than "gone" or "failed" is taken as valid.
RowCheckResult make_check(const Check& c, const Text& previous_state) {
    const std::string s = c.state;
    const Text& state = s == "gone" ? state_gone() : s == "failed" ? state_failed() : state_valid();
    // Every check uses product 7, so all checks of a case fall on the same tracked row.
    WatchEntry row = watch_row("7", state);
    row.cells[kColCouponTotal] = c.total;
    row.cells[kColClaimedNow] = c.claimed;
    row.cells[kColSalesNow] = c.sales_now;
    RowCheckResult result = check_result(row, previous_state);
    // The reading a surge is measured from; check_result leaves it unset.
    result.previous_sales = c.sales_before;
    return result;
}

std::vector<Kinds> run(AlertTracker& tracker, const std::vector<Check>& checks) {
    std::vector<Kinds> out;
    // The first check follows a valid state, so a first gone raises coupon_gone.
    Text previous = state_valid();
    for (const Check& c : checks) {
        const RowCheckResult result = make_check(c, previous);
        Kinds kinds;
        for (const AlertEvent& e : tracker.observe(result).events)
            kinds.push_back(e.kind);
        out.push_back(kinds);
        // The state derived from the check's readings becomes the next check's previous state.
        previous = result.state();
    }
    return out;
}

constexpr AlertKind low = AlertKind::coupon_low;
constexpr AlertKind surge = AlertKind::sales_surge;
constexpr AlertKind gone = AlertKind::coupon_gone;
constexpr AlertKind back = AlertKind::coupon_back;

// Worked line: at 10 percent of a 1000 total, 900 claimed leaves 100 and raises coupon_low, while
// 899 leaves 101 and does not. The raised mark clears only in two cases: the coupons left climb
// above the line again (total raised to 2000), or the coupon comes back after going. After either,
// the next fall raises again. A failed check and a gone coupon raise no figure alerts.
TEST(FigureAlerts, TableOfFiguresAndSettings) {
    const struct {
        const char* name;
        // The line is a percent of the total; 0 turns coupon_low off, so even 1000 of 1000 claimed
        // raises nothing.
        int percent;
        // The smallest rise from previous_sales that raises sales_surge, and every such jump
        // raises. With 50, 100 to 150 raises and 100 to 149 does not. With 0, or after a fall or
        // an empty earlier reading, nothing is raised.
        int surge_units;
        std::vector<Check> checks;
        // Kinds per check in the tracker's order: coupon_back before coupon_low, and coupon_low
        // before sales_surge.
        std::vector<Kinds> expected;
    } cases[] = {
        {"above the line", 10, 0, {{"ok", "1000", "899", "5", "5"}}, {{}}},
        {"exactly on the line", 10, 0, {{"ok", "1000", "900", "5", "5"}}, {{low}}},
        {"below it, then lower still: once",
         10,
         0,
         {{"ok", "1000", "950", "5", "5"}, {"ok", "1000", "990", "5", "5"}},
         {{low}, {}}},
        {"back above the line, then down again: twice",
         10,
         0,
         {{"ok", "1000", "950", "5", "5"},
          {"ok", "2000", "950", "5", "5"},
          {"ok", "2000", "1900", "5", "5"}},
         {{low}, {}, {low}}},
        {"a failed check in between changes nothing",
         10,
         0,
         {{"ok", "1000", "950", "5", "5"},
          {"failed", "1000", "950", "5", "5"},
          {"ok", "1000", "960", "5", "5"}},
         {{low}, {}, {}}},
        {"gone and back: a new coupon to watch",
         10,
         0,
         {{"ok", "1000", "950", "5", "5"},
          {"gone", "1000", "950", "5", "5"},
          {"ok", "1000", "960", "5", "5"}},
         {{low}, {gone}, {back, low}}},
        {"all claimed", 10, 0, {{"ok", "200", "200", "5", "5"}}, {{low}}},
        {"claimed past the total", 10, 0, {{"ok", "200", "230", "5", "5"}}, {{low}}},
        {"off", 0, 0, {{"ok", "1000", "1000", "5", "5"}}, {{}}},
        {"no total to measure by",
         10,
         0,
         {{"ok", "", "950", "5", "5"}, {"ok", "0", "0", "5", "5"}},
         {{}, {}}},
        {"a gone coupon is not low", 10, 0, {{"gone", "1000", "990", "5", "5"}}, {{gone}}},
        {"sales rise by the setting", 0, 50, {{"ok", "1000", "1", "100", "150"}}, {{surge}}},
        {"sales rise by less", 0, 50, {{"ok", "1000", "1", "100", "149"}}, {{}}},
        {"every jump, not once",
         0,
         50,
         {{"ok", "1000", "1", "100", "200"}, {"ok", "1000", "1", "200", "260"}},
         {{surge}, {surge}}},
        {"sales fall", 0, 50, {{"ok", "1000", "1", "300", "100"}}, {{}}},
        {"no reading before", 0, 50, {{"ok", "1000", "1", "", "900"}}, {{}}},
        {"surge off", 0, 0, {{"ok", "1000", "1", "0", "90000"}}, {{}}},
        {"a failed check reads no sales", 0, 50, {{"failed", "1000", "1", "100", "900"}}, {{}}},
        {"both at once", 10, 50, {{"ok", "1000", "950", "100", "180"}}, {{low, surge}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default tracker, fresh for each case, with only the two figure settings changed.
        AlertTracker tracker;
        tracker.set_low_coupon_percent(c.percent);
        tracker.set_sales_surge_units(c.surge_units);
        EXPECT_EQ(run(tracker, c.checks), c.expected);
    }
}

// What the tracker knew is handed back in at the next start, as the history keeps it: a fall
// already told is not told again by the next run.
TEST(FigureAlerts, OnceOnlyAcrossRestarts) {
    AlertTracker first;
    const AlertObservation seen =
        first.observe(make_check({"ok", "1000", "950", "5", "5"}, state_valid()));
    ASSERT_EQ(seen.events.size(), 1u);
    // low_raised marks the fall as already told; it travels in the state that restore hands back.
    EXPECT_TRUE(seen.state.low_raised);

    AlertTracker restarted;
    // Restored under the row's key, 960 claimed (40 left, still under the line) raises nothing. A
    // total of 3000 lifts the coupons left above the line and clears the mark, so 2990 claimed,
    // with 10 left, raises again.
    restarted.restore(
        {{RowKey{"7", watch_row("7", state_valid()).cells[kColCouponLink]}, seen.state}});
    EXPECT_EQ(run(restarted, {{"ok", "1000", "960", "5", "5"},
                              {"ok", "3000", "960", "5", "5"},
                              {"ok", "3000", "2990", "5", "5"}}),
              (std::vector<Kinds>{{}, {}, {low}}));
}

// With surge 10, sales from 120 to 175 are a rise of 55, and 960 of 1000 claimed leaves 40. The
// headlines show exactly these numbers, with coupon_low first, at the default line.
TEST(FigureAlerts, EventsCarryWhatTheirTextsName) {
    AlertTracker tracker;
    tracker.set_sales_surge_units(10);
    const AlertObservation seen =
        tracker.observe(make_check({"ok", "1000", "960", "120", "175"}, state_valid()));
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_EQ(alert_headline(seen.events[0]), gbk("优惠券将领完，剩 40 张"));
    EXPECT_EQ(alert_headline(seen.events[1]), gbk("销量激增 +55"));
    // The event keeps the earlier sales reading taken from previous_sales.
    EXPECT_EQ(seen.events[1].sales_before, "120");
    EXPECT_EQ(alert_kind_name(seen.events[0].kind), "coupon_low");
    EXPECT_EQ(alert_kind_name(seen.events[1].kind), "sales_surge");
}

// An empty file gives the default line and surge off. Inside the section, 0 turns the line off. An
// out-of-range or non-numeric line (101, abc) falls back to the default. A negative surge reads as
// 0, and spaces around a number are accepted.
TEST(FigureAlerts, SettingsReadAndWrittenInTheirSection) {
    const struct {
        const char* file;
        int percent;
        int surge;
    } cases[] = {
        {"", kDefaultLowCouponPercent, 0},
        {"[提醒设置]\r\n余券提醒=5\r\n销量激增=200\r\n", 5, 200},
        {"[提醒设置]\r\n余券提醒=0\r\n", 0, 0},
        {"[提醒设置]\r\n余券提醒=101\r\n销量激增=-3\r\n", kDefaultLowCouponPercent, 0},
        {"[提醒设置]\r\n余券提醒=abc\r\n销量激增= 40 \r\n", kDefaultLowCouponPercent, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AlertSettings s = parse_alert_settings(gbk_from_utf8(c.file));
        EXPECT_EQ(s.low_coupon_percent, c.percent);
        EXPECT_EQ(s.sales_surge_units, c.surge);
        // A kind is enabled exactly when its setting is above zero.
        EXPECT_EQ(alert_kind_enabled(s, AlertKind::coupon_low), c.percent > 0);
        EXPECT_EQ(alert_kind_enabled(s, AlertKind::sales_surge), c.surge > 0);
        // Writing the parsed settings into the same file text and parsing again gives equal
        // settings, including for an empty file and for values that fell back.
        EXPECT_EQ(parse_alert_settings(apply_alert_settings(gbk_from_utf8(c.file), s)), s);
    }
}

}  // namespace
}  // namespace korvane
