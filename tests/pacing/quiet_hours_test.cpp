// Quiet hours: events are held while they last, none is lost, and they come out together,
// oldest first and ahead of later events, once they end.
#include "pacing/quiet_hours.h"

#include <gtest/gtest.h>

#include <string>

#include "alerts/alert_event.h"

namespace korvane {
namespace {

// Only the day, hour and minute vary between calls; the year, the month and the seconds stay
// fixed.
DateTime at(int day, int hour, int minute) {
    return {2026, 3, day, hour, minute, 0};
}

// From 22:00 to 07:00. The start is later than the end, so the window runs past midnight into the
// next day.
const TimeWindow kNight{22 * 60, 7 * 60};

// 21:59 is outside the window, so "a" passes straight through. 22:00 is inside, so the start
// counts. 06:59 is still held, and 07:00, the end, releases all three in the order they came.
TEST(QuietHours, HeldThroughTheNightAndHandedOutTogether) {
    QuietHours<std::string> quiet(kNight);
    const auto evening = quiet.offer("a", at(15, 21, 59));
    EXPECT_TRUE(evening.summary.empty());
    EXPECT_EQ(evening.now, "a");

    for (const auto& [event, when] : {std::pair{"b", at(15, 22, 0)}, std::pair{"c", at(16, 1, 0)},
                                      std::pair{"d", at(16, 6, 59)}}) {
        const auto held = quiet.offer(event, when);
        EXPECT_TRUE(held.summary.empty()) << event;
        EXPECT_FALSE(held.now) << event;
    }
    EXPECT_EQ(quiet.held(), 3u);
    EXPECT_TRUE(quiet.release(at(16, 6, 59)).empty());
    EXPECT_EQ(quiet.held(), 3u);

    EXPECT_EQ(quiet.release(at(16, 7, 0)), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(quiet.held(), 0u);
    EXPECT_TRUE(quiet.release(at(16, 7, 1)).empty());
}

// An event offered after the window, while others are held, returns the held ones as the summary
// and the new event as the one to send now.
TEST(QuietHours, AnEventAfterQuietHoursComesAfterTheSummary) {
    QuietHours<std::string> quiet(kNight);
    quiet.offer("night", at(16, 3, 0));
    const auto morning = quiet.offer("morning", at(16, 8, 0));
    EXPECT_EQ(morning.summary, (std::vector<std::string>{"night"}));
    EXPECT_EQ(morning.now, "morning");
    EXPECT_EQ(quiet.held(), 0u);
}

// release_at gives nothing while nothing is held. From inside the window it gives the window's
// end, 07:00 the next day. From after the window it gives the time asked about, meaning the events
// are due now.
TEST(QuietHours, WhenTheHeldEventsAreDue) {
    QuietHours<std::string> quiet(kNight);
    EXPECT_FALSE(quiet.release_at(at(16, 3, 0))) << "nothing held";
    quiet.offer("x", at(15, 23, 0));
    const auto due = quiet.release_at(at(15, 23, 30));
    ASSERT_TRUE(due);
    EXPECT_EQ(due->day, 16);
    EXPECT_EQ(due->hour, 7);
    EXPECT_EQ(due->minute, 0);
    const DateTime later = at(16, 9, 0);
    ASSERT_TRUE(quiet.release_at(later));
    EXPECT_EQ(quiet.release_at(later)->hour, 9) << "due now";
}

// Without a window every event passes at once. A window of {0, 0} counts as the whole day, so it
// holds everything and gives no release time; removing the window releases both held events in
// order.
TEST(QuietHours, ChangedOrNoQuietHours) {
    QuietHours<std::string> none;
    EXPECT_EQ(none.offer("a", at(16, 3, 0)).now, "a");

    QuietHours<std::string> quiet(kNight);
    quiet.offer("a", at(16, 3, 0));
    quiet.set_window(TimeWindow{0, 0});  // the whole day: held until the window changes
    EXPECT_FALSE(quiet.offer("b", at(16, 12, 0)).now);
    EXPECT_FALSE(quiet.release_at(at(16, 12, 0)));
    quiet.set_window(std::nullopt);
    EXPECT_EQ(quiet.release(at(16, 12, 0)), (std::vector<std::string>{"a", "b"}));
}

// Whole alert events are held too, and they come out with their kind and product id unchanged.
TEST(QuietHours, HoldsAlertEvents) {
    QuietHours<AlertEvent> quiet(kNight);
    AlertEvent gone;
    gone.kind = AlertKind::coupon_gone;
    gone.product_id = "520000000001";
    EXPECT_FALSE(quiet.offer(gone, at(16, 1, 0)).now);
    const auto out = quiet.release(at(16, 7, 0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].product_id, "520000000001");
    EXPECT_EQ(out[0].kind, AlertKind::coupon_gone);
}

}  // namespace
}  // namespace korvane
