// Which row checks raise which alerts: state changes, failure streaks, moved rows.
#include "alerts/alert_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

using test::check_result;
using test::watch_row;
using Kinds = std::vector<AlertKind>;

Kinds kinds_of(const std::vector<AlertEvent>& events) {
    Kinds kinds;
    for (const auto& e : events)
        kinds.push_back(e.kind);
    return kinds;
}

// Feeds one row through `states` (each check's state; the first check's previous state is
// `first_previous`) and returns the alerts of each check.
std::vector<Kinds> run_checks(AlertTracker& tracker, const std::string& id,
                              const Text& first_previous, const std::vector<Text>& states) {
    std::vector<Kinds> out;
    Text previous = first_previous;
    for (const Text& state : states) {
        out.push_back(kinds_of(tracker.observe(check_result(watch_row(id, state), previous))));
        previous = state;
    }
    return out;
}

TEST(AlertTracker, StateChangesBetweenTwoChecks) {
    const Text& ok = state_valid();
    const Text& gone = state_gone();
    const Text& failed = state_failed();
    const Text& unchecked = state_unchecked();
    const struct {
        const char* name;
        const Text& from;
        const Text& to;
        Kinds expected;
    } cases[] = {
        {"valid to gone", ok, gone, {AlertKind::coupon_gone}},
        {"first check finds it gone", unchecked, gone, {AlertKind::coupon_gone}},
        {"gone after a failure the tracker did not see", failed, gone, {AlertKind::coupon_gone}},
        {"still gone", gone, gone, {}},
        {"gone to valid", gone, ok, {AlertKind::coupon_back}},
        {"still valid", ok, ok, {}},
        {"first check finds it valid", unchecked, ok, {}},
        {"valid after an unseen failure", failed, ok, {}},
        {"gone to failed", gone, failed, {}},
        {"valid to failed", ok, failed, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertTracker tracker;
        EXPECT_EQ(kinds_of(tracker.observe(check_result(watch_row("1", c.to), c.from))),
                  c.expected);
    }
}

TEST(AlertTracker, FailedChecksInBetweenAreNoChangeOfTheCoupon) {
    const Text& ok = state_valid();
    const Text& gone = state_gone();
    const Text& failed = state_failed();
    const struct {
        const char* name;
        std::vector<Text> states;
        std::vector<Kinds> expected;
    } cases[] = {
        {"gone, failed, gone", {gone, failed, gone}, {{AlertKind::coupon_gone}, {}, {}}},
        {"gone, failed, valid",
         {gone, failed, ok},
         {{AlertKind::coupon_gone}, {}, {AlertKind::coupon_back}}},
        {"valid, failed, failed, gone",
         {ok, failed, failed, gone},
         {{}, {}, {}, {AlertKind::coupon_gone}}},
        {"valid, failed, valid", {ok, failed, ok}, {{}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertTracker tracker;
        EXPECT_EQ(run_checks(tracker, "1", ok, c.states), c.expected);
    }
}

TEST(AlertTracker, OneCheckFailedPerStreak) {
    const Text& ok = state_valid();
    const Text& failed = state_failed();
    const struct {
        const char* name;
        int threshold;
        std::vector<Text> states;
        std::vector<size_t> raised_at;  // checks that raise check_failed
    } cases[] = {
        {"three in a row", 3, {failed, failed, failed, failed, failed}, {2}},
        {"broken streaks", 3, {failed, failed, ok, failed, failed, ok, failed}, {}},
        {"a new streak raises again",
         3,
         {failed, failed, failed, ok, failed, failed, failed},
         {2, 6}},
        {"threshold one", 1, {failed, failed, ok, failed}, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertTracker tracker(c.threshold);
        const auto alerts = run_checks(tracker, "1", ok, c.states);
        std::vector<size_t> raised_at;
        for (size_t i = 0; i < alerts.size(); ++i) {
            if (alerts[i] == Kinds{AlertKind::check_failed}) {
                raised_at.push_back(i);
            } else {
                EXPECT_TRUE(alerts[i].empty()) << "check " << i;
            }
        }
        EXPECT_EQ(raised_at, c.raised_at);
    }
}

TEST(AlertTracker, UnreadablePagesCountAsFailedWhateverTheStateShows) {
    AlertTracker tracker(2);
    RowCheckResult result = check_result(watch_row("1", state_valid()), state_valid());
    result.item_failed = true;
    EXPECT_TRUE(tracker.observe(result).empty());
    result.item_failed = false;
    result.coupon_failed = true;
    EXPECT_EQ(kinds_of(tracker.observe(result)), Kinds{AlertKind::check_failed});
}

TEST(AlertTracker, EventCarriesTheCheckedRow) {
    AlertTracker tracker(2);
    WatchEntry row = watch_row("77", state_failed());
    row.cells[kColSalesNow] = "151";
    row.cells[kColRate] = "12.5%";
    tracker.observe(check_result(row, state_valid()));
    const auto events = tracker.observe(check_result(row, state_failed()));
    ASSERT_EQ(events.size(), 1u);
    const AlertEvent& e = events[0];
    EXPECT_EQ(e.kind, AlertKind::check_failed);
    EXPECT_EQ(e.failed_checks, 2);
    EXPECT_EQ(e.title, gbk("商品77"));
    EXPECT_EQ(e.product_id, "77");
    EXPECT_EQ(e.coupon_link, "https://coupon.localhost/c?id=77");
    EXPECT_EQ(e.sales_at_add, "120");
    EXPECT_EQ(e.sales_now, "151");
    EXPECT_EQ(e.sold, "30");
    EXPECT_EQ(e.coupon_total, "1000");
    EXPECT_EQ(e.claimed_at_add, "200");
    EXPECT_EQ(e.claimed_now, "260");
    EXPECT_EQ(e.rate, "12.5%");
    EXPECT_EQ(e.state, state_failed());
    EXPECT_EQ(text_from_datetime(e.checked_at), text_from_datetime(test::check_time()));
}

// Streaks follow the product and coupon, not the position: rows move between passes.
TEST(AlertTracker, StreaksBelongToTheRowNotItsPosition) {
    AlertTracker tracker(3);
    const Text& failed = state_failed();
    const auto check = [&](const std::string& id, int position, const Text& previous) {
        return kinds_of(tracker.observe(check_result(watch_row(id, failed), previous, position)));
    };
    EXPECT_TRUE(check("A", 0, state_valid()).empty());
    EXPECT_TRUE(check("A", 0, failed).empty());
    // B now sits where A was; A moved down.
    EXPECT_TRUE(check("B", 0, state_valid()).empty());
    EXPECT_EQ(check("A", 1, failed), Kinds{AlertKind::check_failed});
    EXPECT_TRUE(check("B", 0, failed).empty());
    // The same product with another coupon is another row.
    WatchEntry other_coupon = watch_row("B", failed);
    other_coupon.cells[kColCouponLink] += "&v=2";
    EXPECT_TRUE(tracker.observe(check_result(other_coupon, state_valid())).empty());
    EXPECT_EQ(check("B", 0, failed), Kinds{AlertKind::check_failed});
}

TEST(AlertTracker, LoweredThresholdRaisesAtTheNextFailure) {
    AlertTracker tracker(5);
    const auto alerts =
        run_checks(tracker, "1", state_valid(), {state_failed(), state_failed(), state_failed()});
    EXPECT_EQ(alerts, (std::vector<Kinds>{{}, {}, {}}));
    tracker.set_failure_threshold(2);
    EXPECT_EQ(
        kinds_of(tracker.observe(check_result(watch_row("1", state_failed()), state_failed()))),
        Kinds{AlertKind::check_failed});
}

TEST(AlertTracker, ForgetsRowsThatLeftTheTable) {
    AlertTracker tracker(3);
    run_checks(tracker, "A", state_valid(), {state_failed(), state_failed()});
    run_checks(tracker, "B", state_valid(), {state_failed()});
    EXPECT_EQ(tracker.remembered(), 2u);

    MemoryWatchTable table;
    table.append_rows({watch_row("B", state_failed()), watch_row("C", state_valid())});
    tracker.forget_absent(table);
    EXPECT_EQ(tracker.remembered(), 1u);

    // A added again starts a new streak: its old two failures are gone.
    EXPECT_EQ(run_checks(tracker, "A", state_unchecked(), {state_failed(), state_failed()}),
              (std::vector<Kinds>{{}, {}}));
    // B's streak survived.
    EXPECT_EQ(run_checks(tracker, "B", state_failed(), {state_failed(), state_failed()}),
              (std::vector<Kinds>{{}, {AlertKind::check_failed}}));
    // A success forgets the row.
    run_checks(tracker, "A", state_failed(), {state_valid()});
    run_checks(tracker, "B", state_failed(), {state_valid()});
    EXPECT_EQ(tracker.remembered(), 0u);
}

}  // namespace
}  // namespace korvane
