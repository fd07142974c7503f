// Which row checks raise which alerts: state changes, failure streaks, moved rows.
#include "alerts/alert_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

using test::check_result;
using test::watch_row;
using Kinds = std::vector<AlertKind>;

// Lists the kinds in the order the tracker returned the events, so comparing against an expected
// list checks the order as well as which alerts were raised.
Kinds kinds_of(const std::vector<AlertEvent>& events) {
    Kinds kinds;
    for (const auto& e : events)
        kinds.push_back(e.kind);
    return kinds;
}

// Keeps only the events of an observation; tests that care about the row state it also returns,
// such as the failure count, read `state` directly.
Kinds kinds_of(const AlertObservation& seen) {
    return kinds_of(seen.events);
}

// Feeds one row through `states` (each check's state; the first check's previous state is
// `first_previous`) and returns the alerts of each check.
std::vector<Kinds> run_checks(AlertTracker& tracker, const std::string& id,
                              const Text& first_previous, const std::vector<Text>& states) {
    std::vector<Kinds> out;
    Text previous = first_previous;
    for (const Text& state : states) {
        // Each check gets a freshly built row, so nothing but the tracker's own memory and the
        // previous state passed here links one check to the next.
        out.push_back(kinds_of(tracker.observe(check_result(watch_row(id, state), previous))));
        // The state just checked becomes the next previous state, as the table would show it once
        // the check is saved.
        previous = state;
    }
    return out;
}

// Each case starts a fresh tracker, so the previous state in the result is its only history. The
// table shows how that cell alone chooses between coupon_gone, coupon_back and nothing. A failed
// previous state acts like an unchecked one, and a single failure raises nothing at the default
// threshold.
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
        // A new tracker per case keeps the previous case's memory out.
        AlertTracker tracker;
        EXPECT_EQ(kinds_of(tracker.observe(check_result(watch_row("1", c.to), c.from))),
                  c.expected);
    }
}

// A failed check says nothing about the coupon. Once the tracker has a reading, it compares the
// next good reading with that reading, not with the failed state the table shows. So gone, failed,
// gone raises nothing on the last check, although a fresh tracker raises coupon_gone for failed to
// gone.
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
        // Every sequence starts after a valid previous state, so a first gone raises coupon_gone
        // and a first valid raises nothing.
        EXPECT_EQ(run_checks(tracker, "1", ok, c.states), c.expected);
    }
}

// check_failed comes on the check whose run of consecutive failures reaches the threshold, and
// only once per run; a good check ends the run. Threshold 3 over five failures raises only at
// index 2. Two failures, valid, two failures never reach 3. After a valid check, a second run of
// three raises again at index 6.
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
        // The constructor's argument is the failure threshold these cases use.
        AlertTracker tracker(c.threshold);
        const auto alerts = run_checks(tracker, "1", ok, c.states);
        std::vector<size_t> raised_at;
        for (size_t i = 0; i < alerts.size(); ++i) {
            // Anything else a check raises, even a lone coupon alert, fails the case through the
            // emptiness check below.
            if (alerts[i] == Kinds{AlertKind::check_failed}) {
                raised_at.push_back(i);
            } else {
                EXPECT_TRUE(alerts[i].empty()) << "check " << i;
            }
        }
        EXPECT_EQ(raised_at, c.raised_at);
    }
}

// The readings decide, by the one rule: a gone coupon page is news and no failure, whatever
// the item page did; an unreadable page otherwise is a failed check.
TEST(AlertTracker, ReadingsDecideWhatACheckRaises) {
    const struct {
        const char* name;
        bool item_failed;
        CouponReading coupon;
        Kinds second;  // what the second such check raises, with a threshold of 2
    } cases[] = {
        {"item page unreadable", true, CouponReading::valid, {AlertKind::check_failed}},
        {"coupon page unreadable", false, CouponReading::failed, {AlertKind::check_failed}},
        {"gone while the item page is unreadable", true, CouponReading::gone, {}},
        {"both read", false, CouponReading::valid, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With threshold 2, the second identical check completes a streak only if the first one
        // counted as failed, so an empty `second` shows the check was not a failure.
        AlertTracker tracker(2);
        // The row's cell says valid; the tracker must judge by the readings set next, not by the
        // cell.
        RowCheckResult result = check_result(watch_row("1", state_valid()), state_valid());
        result.item_failed = c.item_failed;
        result.coupon = c.coupon;
        const AlertObservation first = tracker.observe(result);
        // After one check the streak count is 1 exactly when RowCheckResult::failed() reports the
        // result as failed, so tracker and result follow the same rule.
        EXPECT_EQ(first.state.failed, result.failed() ? 1 : 0);
        // Observing the same result again either completes the two-failure streak or raises
        // nothing.
        EXPECT_EQ(kinds_of(tracker.observe(result)), c.second);
    }
}

// What the tracker knew, handed back to a new tracker (as after a restart), goes on where it
// was: no repeated coupon_gone, no missed coupon_back, streaks carried over.
TEST(AlertTracker, RestoredStateCarriesOver) {
    const struct {
        const char* name;
        std::vector<Text> before;  // checks before the restart
        Text previous;             // what the table shows at the next check (possibly stale)
        Text next;
        Kinds expected;
    } cases[] = {
        {"gone stays gone although the table was not saved",
         {state_gone()},
         state_valid(),
         state_gone(),
         {}},
        {"back after a restart",
         {state_gone()},
         state_valid(),
         state_valid(),
         {AlertKind::coupon_back}},
        {"streak carried over",
         {state_failed(), state_failed()},
         state_valid(),
         state_failed(),
         {AlertKind::check_failed}},
        {"raised once per streak",
         {state_failed(), state_failed(), state_failed()},
         state_failed(),
         state_failed(),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tracker before the restart uses the same threshold of 3 as the one restored from its
        // state.
        AlertTracker first(3);
        Text previous = state_valid();
        AlertRowState kept;
        for (const Text& state : c.before) {
            // Only the state from the last check is kept, as it would be saved for the next start.
            kept = first.observe(check_result(watch_row("1", state), previous)).state;
            previous = state;
        }
        AlertTracker second(3);
        // The record is keyed by the product ID with the coupon link, the same pair the tracker
        // keys rows by, so the next check of product 1 finds the restored state.
        second.restore(
            {AlertRowRecord{RowKey{"1", watch_row("1", c.next).cells[kColCouponLink]}, kept}});
        // c.previous may disagree with what was restored, and the restored state decides. After a
        // gone check, a stale valid in the table followed by gone raises nothing. Two carried
        // failures plus a third reach the threshold of 3.
        EXPECT_EQ(kinds_of(second.observe(check_result(watch_row("1", c.next), c.previous))),
                  c.expected);
    }
}

// The event copies the row as it was checked, including cells changed after watch_row built it,
// together with the failure count.
TEST(AlertTracker, EventCarriesTheCheckedRow) {
    AlertTracker tracker(2);
    WatchEntry row = watch_row("77", state_failed());
    row.cells[kColSalesNow] = "151";
    row.cells[kColRate] = "12.5%";
    // The first failure stays under threshold 2; the second raises check_failed with failed_checks
    // 2.
    tracker.observe(check_result(row, state_valid()));
    const auto events = tracker.observe(check_result(row, state_failed())).events;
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
    // The lambda always checks a failed row; `position` only sets the result's row index, which
    // must not change which streak a failure joins.
    const auto check = [&](const std::string& id, int position, const Text& previous) {
        return kinds_of(tracker.observe(check_result(watch_row(id, failed), previous, position)));
    };
    EXPECT_TRUE(check("A", 0, state_valid()).empty());
    // A now has two failures.
    EXPECT_TRUE(check("A", 0, failed).empty());
    // B now sits where A was; A moved down.
    EXPECT_TRUE(check("B", 0, state_valid()).empty());
    // A's third failure, at a new position, raises; B's check at A's old position added nothing to
    // A's streak.
    EXPECT_EQ(check("A", 1, failed), Kinds{AlertKind::check_failed});
    // B has two failures, still under 3.
    EXPECT_TRUE(check("B", 0, failed).empty());
    // The same product with another coupon is another row.
    WatchEntry other_coupon = watch_row("B", failed);
    // Changing only the coupon link makes a new key: its first failure raises nothing and leaves
    // B's streak under the original link alone.
    other_coupon.cells[kColCouponLink] += "&v=2";
    EXPECT_TRUE(tracker.observe(check_result(other_coupon, state_valid())).events.empty());
    // B's third failure under the original link raises, so the other coupon's check neither reset
    // nor extended B's streak.
    EXPECT_EQ(check("B", 0, failed), Kinds{AlertKind::check_failed});
}

// A streak raises once its count is at or past the threshold. Three failures under 5 raise
// nothing. After lowering the threshold to 2, the fourth failure raises at once, because 4 is past
// 2, although the count was already 3 when the threshold changed.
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

// forget_absent removes every remembered key that is not in the table and returns the removed
// keys. D had no failure at all, so a gone coupon alone is enough for a row to be remembered.
TEST(AlertTracker, ForgetsRowsThatLeftTheTable) {
    AlertTracker tracker(3);
    run_checks(tracker, "A", state_valid(), {state_failed(), state_failed()});
    run_checks(tracker, "B", state_valid(), {state_failed()});
    run_checks(tracker, "D", state_valid(), {state_gone()});
    // A and B for their failures, D for its gone coupon.
    EXPECT_EQ(tracker.remembered(), 3u);

    MemoryWatchTable table;
    // C was never checked, so its presence adds nothing to the tracker's memory.
    table.append_rows({watch_row("B", state_failed()), watch_row("C", state_valid())});
    std::vector<RowKey> forgotten = tracker.forget_absent(table);
    // Sorted so the test does not depend on the order in which forget_absent returns keys.
    std::sort(forgotten.begin(), forgotten.end());
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_EQ(forgotten[0].product_id, "A");
    EXPECT_EQ(forgotten[0].coupon_link, watch_row("A", state_valid()).cells[kColCouponLink]);
    EXPECT_EQ(forgotten[1].product_id, "D");
    // Only B remains.
    EXPECT_EQ(tracker.remembered(), 1u);

    // A added again starts a new streak: its old two failures are gone.
    EXPECT_EQ(run_checks(tracker, "A", state_unchecked(), {state_failed(), state_failed()}),
              (std::vector<Kinds>{{}, {}}));
    // B's streak survived.
    EXPECT_EQ(run_checks(tracker, "B", state_failed(), {state_failed(), state_failed()}),
              (std::vector<Kinds>{{}, {AlertKind::check_failed}}));
}

}  // namespace
}  // namespace korvane
