// Throttle alerts: one when an episode outlasts the limit, one when it ends, never twice.
#include "pacing/throttle_alarm.h"

#include <gtest/gtest.h>

#include "pacing_doubles.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using Kind = ThrottleEvent::Kind;

// A base time one hour past the clock's epoch.
const PacingTime t0 = PacingTime(1h);

// An episode with no end set, which the alarm takes to be still going on.
ThrottleEpisode going_on(uint64_t id, const char* host, PacingTime started, int throttles = 1) {
    ThrottleEpisode e;
    e.id = id;
    e.host = host;
    e.started = started;
    e.throttles = throttles;
    return e;
}

// Takes a copy and marks its end, so the original episode can also be passed again as still going
// on.
ThrottleEpisode ended(ThrottleEpisode e, PacingTime at) {
    e.ended = at;
    return e;
}

// With a 5-minute limit the alert rises only once an episode has lasted strictly longer than that:
// at t0+5min nothing, at t0+5min+1ms one alert. Its lasted is now minus the start, and its
// throttle count is copied from the episode. The end alert measures to the episode's own end
// (20min, not the 21min at which it was seen) and takes the latest count, 7. The ended episode,
// seen again, raises nothing.
TEST(ThrottleAlarm, OneAlertPastTheLimitAndOneWhenItEnds) {
    ThrottleAlarm alarm(5min);
    const ThrottleEpisode e = going_on(1, "a:1", t0, 3);
    EXPECT_TRUE(alarm.update({e}, t0).empty());
    EXPECT_TRUE(alarm.update({e}, t0 + 5min).empty()) << "longer than, not as long as";
    const auto raised = alarm.update({e}, t0 + 5min + 1ms);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].kind, Kind::throttled);
    EXPECT_EQ(raised[0].host, "a:1");
    EXPECT_EQ(raised[0].started, t0);
    EXPECT_EQ(raised[0].lasted, 5min + 1ms);
    EXPECT_EQ(raised[0].throttles, 3);
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(alarm.update({e}, t0 + 5min + i * 1min).empty()) << "once per episode";

    ThrottleEpisode later = e;
    later.throttles = 7;
    const auto over = alarm.update({ended(later, t0 + 20min)}, t0 + 21min);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].kind, Kind::throttle_over);
    EXPECT_EQ(over[0].lasted, 20min) << "until it ended, not until it was seen to";
    EXPECT_EQ(over[0].throttles, 7);
    EXPECT_TRUE(alarm.update({ended(later, t0 + 20min)}, t0 + 22min).empty());
}

// An episode that never raised an alert gets no end alert either, and one first seen already ended
// raises nothing, even after an hour.
TEST(ThrottleAlarm, ShortEpisodesRaiseNothing) {
    ThrottleAlarm alarm(5min);
    const ThrottleEpisode e = going_on(1, "a:1", t0);
    EXPECT_TRUE(alarm.update({e}, t0 + 1min).empty());
    EXPECT_TRUE(alarm.update({ended(e, t0 + 2min)}, t0 + 2min).empty());
    // Seen only once it is over, however long it lasted.
    EXPECT_TRUE(alarm.update({ended(going_on(2, "a:1", t0), t0 + 1h)}, t0 + 1h).empty());
}

// Each episode is timed from its own start: a1 passes the 1-minute limit at 61 s, while b, which
// started 30 s later, passes it only at 91 s.
TEST(ThrottleAlarm, EachEpisodeAndEachHostOnItsOwn) {
    ThrottleAlarm alarm(1min);
    const ThrottleEpisode a1 = going_on(1, "a:1", t0);
    const ThrottleEpisode b = going_on(2, "b:1", t0 + 30s);
    auto events = alarm.update({a1, b}, t0 + 61s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].host, "a:1");
    events = alarm.update({a1, b}, t0 + 91s);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].host, "b:1");

    // a's episode ended and a new one began between two looks: the pacer shows the new one
    // and, as the latest ended, a later short one; the first still gets its end, at once.
    const ThrottleEpisode a2 = going_on(3, "a:1", t0 + 3min);
    const ThrottleEpisode a3 = going_on(4, "a:1", t0 + 4min);
    // Episode 1 is gone from the list, so its end is reported, timed to this look (10min). a2
    // ended after only 2min and raises nothing, and a3 has run 6min, which raises a fresh alert.
    // The end comes before the new alert.
    events = alarm.update({ended(a2, t0 + 5min), a3, b}, t0 + 10min);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::throttle_over) << "ends come first";
    EXPECT_EQ(events[0].host, "a:1");
    EXPECT_EQ(events[0].started, t0);
    EXPECT_EQ(events[0].lasted, 10min);
    EXPECT_EQ(events[1].kind, Kind::throttled);
    EXPECT_EQ(events[1].started, t0 + 4min);
}

TEST(ThrottleAlarm, FollowsThePacersEpisodes) {
    test::ManualClock clock;
    // A fixed random value of 0.5 keeps the pacer's waits after each throttle the same on every
    // run.
    HostPacer pacer(PacingOptions{}, clock.function(), test::FixedRandom(0.5).function());
    ThrottleAlarm alarm(2min);
    std::vector<ThrottleEvent> all;
    const auto look = [&] {
        for (ThrottleEvent& e : alarm.update(pacer.episodes(), clock.now()))
            all.push_back(std::move(e));
    };
    // Throttled for 30 s + 60 s + 120 s, then answered.
    for (int i = 0; i < 3; ++i) {
        // Moves the clock forward to exactly when the host's next turn opens.
        clock.advance(pacer.ready_at("h:1") - clock.now());
        pacer.report(pacer.take_turn("h:1"), RequestOutcome::throttle());
        look();
        clock.advance(pacer.ready_at("h:1") - clock.now());
        look();
    }
    pacer.report(pacer.take_turn("h:1"), RequestOutcome::answer());
    look();
    look();
    // The episode runs from the first throttle until after the third wait, 30 + 60 + 120 = 210 s,
    // which is past the 2-minute limit. The alert rises at the look made when that third wait
    // ends. The answer then ends the episode, and the second look after it raises nothing more.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, Kind::throttled);
    EXPECT_EQ(all[0].lasted, 210s) << "seen when the third wait ended";
    EXPECT_EQ(all[1].kind, Kind::throttle_over);
    EXPECT_EQ(all[1].lasted, 210s);
    EXPECT_EQ(all[1].throttles, 3);
}

}  // namespace
}  // namespace korvane
