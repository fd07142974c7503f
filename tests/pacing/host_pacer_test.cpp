// The host pacer on a hand-moved clock: gaps and their spread, waits after throttle answers,
// how the gap adapts, episodes, waiting for a turn, and several threads sharing one pacer.
#include "pacing/host_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "pacing/throttle_answer.h"
#include "pacing_doubles.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::FixedRandom;
using test::ManualClock;

// The default host for the fixture helpers. The letter-case test below shows that hosts are
// matched without regard to letter case, while a different port counts as a different host.
constexpr const char* kHost = "item.localhost:8080";

// Only the base gap is changed. Every other field keeps its default, so the floor, caps and
// spreads these tests expect are the defaults.
PacingOptions with_base(milliseconds base) {
    PacingOptions options;
    options.base_gap = base;
    return options;
}

// duration_cast truncates toward zero, so a sub-millisecond remainder is dropped. The result is
// negative when to comes before from.
milliseconds ms_between(PacingTime from, PacingTime to) {
    return std::chrono::duration_cast<milliseconds>(to - from);
}

// Each pacer built in a test gets functions that read the shared state of clock_ and random_.
// Moving the clock or calling random_.set later therefore changes what an already built pacer
// sees.
class HostPacerTest : public ::testing::Test {
  protected:
    // A granted turn now; fails the test when the host is not ready.
    Turn turn(HostPacer& pacer, const std::string& host = kHost) {
        // take_turn never waits: it grants or refuses at the clock's current time. A refused Turn
        // is still returned to the caller.
        Turn t = pacer.take_turn(host);
        EXPECT_TRUE(t.granted) << "not ready for another "
                               << ms_between(clock_.now(), t.ready_at).count() << " ms";
        return t;
    }
    // Moves the clock to when the host is ready and takes the turn.
    Turn next_turn(HostPacer& pacer, const std::string& host = kHost) {
        // ready_at only reports the time. The clock moves forward, never back, so a host that is
        // already ready is taken at the current time.
        const PacingTime ready = pacer.ready_at(host);
        if (ready > clock_.now()) clock_.advance(ready - clock_.now());
        return turn(pacer, host);
    }
    // The time from now to the host's next turn, as booked by the last grant or report.
    milliseconds wait_left(HostPacer& pacer, const std::string& host = kHost) {
        return ms_between(clock_.now(), pacer.ready_at(host));
    }

    // Shared by the helpers and by every pacer the test builds. It moves only through advance or a
    // sleeper.
    ManualClock clock_;
    FixedRandom random_{0.5};  // no spread
};

TEST_F(HostPacerTest, EachGapIsSpreadByAQuarter) {
    // The gap is base × (0.75 + 0.5 × unit), rounded to the millisecond. A unit of 0.2 gives 850
    // ms, and 0.999 gives 1249.5 ms, which becomes 1250 ms.
    const struct {
        double unit;
        milliseconds gap;
    } cases[] = {{0.0, 750ms}, {0.2, 850ms}, {0.5, 1000ms}, {0.999, 1250ms}, {1.0, 1250ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        random_.set(c.unit);
        // A fresh pacer for each case, so that each case starts with no booking for the host.
        HostPacer pacer(with_base(1000ms), clock_.function(), random_.function());
        turn(pacer);
        EXPECT_EQ(wait_left(pacer), c.gap);
        // One millisecond short of the gap, the turn is refused but not marked throttled, since
        // only the gap holds the host back; ready_at is still 1 ms ahead.
        clock_.advance(c.gap - 1ms);
        const Turn early = pacer.take_turn(kHost);
        EXPECT_FALSE(early.granted);
        EXPECT_FALSE(early.throttled);
        EXPECT_EQ(ms_between(clock_.now(), early.ready_at), 1ms);
        // The refused attempt booked nothing, so reaching ready_at exactly is enough for a grant.
        clock_.advance(1ms);
        turn(pacer);
    }
}

TEST_F(HostPacerTest, NoGapPacesNothingUntilAThrottleThenAtLeastTheFloor) {
    // With no base gap, every turn in one instant is granted. The only spacing comes from a gap
    // that throttles create.
    HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
    std::set<uint64_t> tickets;
    for (int i = 0; i < 20; ++i)
        tickets.insert(turn(pacer).ticket);
    EXPECT_EQ(tickets.size(), 20u) << "tickets are unique";
    EXPECT_EQ(pacer.gap(kHost), 0ms);

    // The first throttle lifts a zero gap to the 200 ms floor rather than doubling zero.
    pacer.report(turn(pacer), RequestOutcome::throttle(0ms));
    EXPECT_EQ(pacer.gap(kHost), 200ms);
    turn(pacer);  // Retry-After 0 asks for no wait, and the gap booked before was none
    // The turn just taken booked the new 200 ms gap, unspread at unit 0.5.
    EXPECT_EQ(wait_left(pacer), 200ms);
}

TEST_F(HostPacerTest, WaitsWithoutRetryAfterDoubleFromHalfAMinuteToHalfAnHour) {
    HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
    // A throttle with no Retry-After waits 30 s, and the wait doubles with each throttle in the
    // episode. The seventh wait, 1920 s, is cut to 30 minutes and stays there. next_turn waits
    // each one out first, so every report is about a fresh request.
    const milliseconds expected[] = {30s, 60s, 120s, 240s, 480s, 960s, 30min, 30min};
    for (const milliseconds wait : expected) {
        pacer.report(next_turn(pacer), RequestOutcome::throttle());
        EXPECT_EQ(wait_left(pacer), wait);
        // A turn refused inside a back-off wait is marked throttled, unlike a refusal caused by
        // the gap alone.
        const Turn early = pacer.take_turn(kHost);
        EXPECT_FALSE(early.granted);
        EXPECT_TRUE(early.throttled);
    }
}

TEST_F(HostPacerTest, BackOffWaitsAreSpreadByAFifthButNeverPastHalfAnHour) {
    // The spread is wait × (0.8 + 0.4 × unit): one throttle gives 24 s to 36 s, and two throttles
    // at 0.75 give 60 × 1.1 = 66 s. The cap applies before the spread, since 1920 s at unit 0
    // gives 1800 × 0.8 = 1440 s rather than 1536 s, and it applies again after the spread.
    const struct {
        int throttles;
        double unit;
        milliseconds wait;
    } cases[] = {
        {1, 0.0, 24s},   {1, 1.0, 36s},   {2, 0.0, 48s},   {2, 0.75, 66s},
        {7, 0.0, 1440s}, {7, 0.5, 30min}, {7, 1.0, 30min},  // 36 minutes, cut to the longest wait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttles << " throttles, unit " << c.unit);
        // Earlier throttles are drawn at 0.5, so their waits and gaps are unspread.
        random_.set(0.5);
        HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
        for (int i = 1; i < c.throttles; ++i)
            pacer.report(next_turn(pacer), RequestOutcome::throttle());
        const Turn last = next_turn(pacer);
        // The spread is drawn when the throttle is reported, not when the turn is taken, so only
        // the last wait sees this case's unit.
        random_.set(c.unit);
        pacer.report(last, RequestOutcome::throttle());
        EXPECT_EQ(wait_left(pacer), c.wait);
    }
}

TEST_F(HostPacerTest, RetryAfterIsKeptAndOnlyLengthened) {
    // A Retry-After replaces the 30 s back-off and can only be lengthened, by up to a fifth: 2 s
    // gives 2.2 s at unit 0.5 and 2.4 s at 1.0. A negative ask counts as zero. Anything past an
    // hour, before or after the spread, is cut to one hour, as 50 min × 1.2 shows.
    const struct {
        milliseconds asked;
        double unit;
        milliseconds wait;
    } cases[] = {
        {2s, 0.0, 2s}, {2s, 0.5, 2200ms}, {2s, 1.0, 2400ms}, {0ms, 1.0, 0ms},     {90min, 0.0, 1h},
        {1h, 1.0, 1h}, {-5s, 0.5, 0ms},   {50min, 1.0, 1h},  {123ms, 0.0, 123ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.count() << " ms, unit " << c.unit);
        random_.set(c.unit);
        HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
        pacer.report(turn(pacer), RequestOutcome::throttle(c.asked));
        // The gap narrows nothing here: with no base gap the first turn booked none.
        EXPECT_EQ(wait_left(pacer), c.wait);
        // Whatever the unit, the wait is never below the ask clamped between zero and the cap.
        EXPECT_GE(wait_left(pacer), std::clamp(c.asked, 0ms, kRetryAfterCap));
    }
}

TEST_F(HostPacerTest, AnAnswerEndsTheEpisodeAndStartsTheBackOffAfresh) {
    HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
    // next_turn does not move the clock for the first turn, so the episode opens at start, when
    // the first throttle is reported.
    const PacingTime start = clock_.now();
    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    // The second throttle is reported 30 s later and doubles the wait to 60 s.
    ASSERT_EQ(wait_left(pacer), 60s);
    std::vector<ThrottleEpisode> episodes = pacer.episodes();
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].started, start);
    EXPECT_FALSE(episodes[0].ended);
    EXPECT_EQ(episodes[0].throttles, 2);
    EXPECT_EQ(episodes[0].host, kHost);
    // wait_until is the end of the current back-off, counted from the last report.
    EXPECT_EQ(episodes[0].wait_until, clock_.now() + 60s);

    // next_turn waits out the 60 s first, so the answer arrives 30 s + 60 s = 90 s after start and
    // closes the episode at that moment.
    pacer.report(next_turn(pacer), RequestOutcome::answer());
    const PacingTime end = clock_.now();
    episodes = pacer.episodes();
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_EQ(episodes[0].ended, end);
    EXPECT_EQ(ms_between(start, end), 90s);

    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    // After an answer the back-off starts over with a new episode and the 30 s first wait.
    EXPECT_EQ(wait_left(pacer), 30s) << "the back-off starts again";
    episodes = pacer.episodes();
    ASSERT_EQ(episodes.size(), 2u) << "the ended episode and the new one";
    // A new id, not a reopened episode. The number of open episodes stays at one.
    EXPECT_NE(episodes[0].id, episodes[1].id);
    EXPECT_EQ(std::count_if(episodes.begin(), episodes.end(),
                            [](const ThrottleEpisode& e) { return !e.ended; }),
              1);
}

TEST_F(HostPacerTest, FailuresNeitherEndAnEpisodeNorResetTheBackOff) {
    HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    // A failure, reported after the 30 s wait, neither widens the gap nor adds a wait.
    pacer.report(next_turn(pacer), RequestOutcome::failure());
    EXPECT_EQ(wait_left(pacer), 200ms) << "only the gap";
    pacer.report(next_turn(pacer), RequestOutcome::failure());
    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    // The next throttle continues the same back-off, so it counts as the second and waits 60 s.
    EXPECT_EQ(wait_left(pacer), 60s);
    const auto episodes = pacer.episodes();
    ASSERT_EQ(episodes.size(), 1u);
    EXPECT_FALSE(episodes[0].ended);
    EXPECT_EQ(episodes[0].throttles, 2);
}

TEST_F(HostPacerTest, ReportsOfRequestsAlreadyOnTheirWayCountOnce) {
    HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
    // Three turns are granted in one instant before any report, so all three were sent while the
    // host looked unthrottled.
    const Turn a = turn(pacer);
    const Turn b = turn(pacer);
    const Turn c = turn(pacer);
    pacer.report(a, RequestOutcome::throttle());
    ASSERT_EQ(wait_left(pacer), 30s);
    ASSERT_EQ(pacer.gap(kHost), 200ms);

    // b was sent before a's throttle was known: no doubling, no wider gap.
    pacer.report(b, RequestOutcome::throttle());
    EXPECT_EQ(wait_left(pacer), 30s);
    EXPECT_EQ(pacer.gap(kHost), 200ms);
    // c's answer predates the throttle too: the episode goes on, the wait stays.
    pacer.report(c, RequestOutcome::answer());
    EXPECT_EQ(wait_left(pacer), 30s);
    ASSERT_EQ(pacer.episodes().size(), 1u);
    EXPECT_FALSE(pacer.episodes()[0].ended);
    // The stale throttle still counts in the episode's tally, though it changed neither the wait
    // nor the gap.
    EXPECT_EQ(pacer.episodes()[0].throttles, 2);
    EXPECT_EQ(pacer.gap(kHost), 200ms);

    // The host's own word is kept whenever it comes.
    const Turn d = next_turn(pacer);  // after the wait: fresh
    // Each next_turn also waits out the 200 ms gap. e and f are granted before d's throttle is
    // reported.
    const Turn e = next_turn(pacer);
    const Turn f = next_turn(pacer);
    pacer.report(d, RequestOutcome::throttle());
    EXPECT_EQ(wait_left(pacer), 60s) << "a fresh throttle doubles";
    random_.set(0.0);  // Retry-After as it is
    // e was sent before d's throttle was known, yet its Retry-After is kept: 90 s from now
    // replaces the 60 s wait.
    pacer.report(e, RequestOutcome::throttle(90s));
    EXPECT_EQ(wait_left(pacer), 90s);
    pacer.report(f, RequestOutcome::throttle(10s));
    EXPECT_EQ(wait_left(pacer), 90s) << "a shorter word never cuts a wait";
    random_.set(0.5);
    // This turn comes after the 90 s wait. Only a, d and this throttle were fresh, while b, e and
    // f did not advance the doubling, so 30 s doubles just twice.
    pacer.report(next_turn(pacer), RequestOutcome::throttle());
    EXPECT_EQ(wait_left(pacer), 120s) << "the third fresh throttle";
}

TEST_F(HostPacerTest, TheGapDoublesOnThrottlesUpToAMinute) {
    // After each throttle the gap doubles, with the 200 ms floor as its least value and 60 s as
    // its most. A 1000 ms base reaches 32 s, and the next doubling, 64 s, is cut to 60 s. A 150 ms
    // base doubles to 300 ms, and a 60 s base stays put.
    const struct {
        milliseconds base;
        std::vector<milliseconds> gaps;  // after each throttle
    } cases[] = {
        {1000ms, {2s, 4s, 8s, 16s, 32s, 60s, 60s}},
        {0ms, {200ms, 400ms, 800ms, 1600ms}},
        {150ms, {300ms, 600ms}},
        {60s, {60s, 60s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.count());
        HostPacer pacer(with_base(c.base), clock_.function(), random_.function());
        for (const milliseconds gap : c.gaps) {
            // Retry-After 0 adds no back-off wait, so next_turn waits only the gap, and gap()
            // reports it unspread.
            pacer.report(next_turn(pacer), RequestOutcome::throttle(0ms));
            EXPECT_EQ(pacer.gap(kHost), gap);
        }
    }
}

TEST_F(HostPacerTest, TheGapNarrowsQuicklyToNearTheThrottledGapThenSlowlyToTheBase) {
    HostPacer pacer(with_base(1000ms), clock_.function(), random_.function());
    pacer.report(next_turn(pacer), RequestOutcome::throttle(0ms));
    // The throttle came with a 1000 ms gap, which doubled to 2000 ms.
    ASSERT_EQ(pacer.gap(kHost), 2000ms);
    // Throttled at 1000 ms: 5 % a step down to 1200 ms, then 0.3 % a step.
    const std::pair<int, milliseconds> after[] = {{1, 1900ms},  {2, 1805ms},  {9, 1260ms},
                                                  {10, 1200ms}, {11, 1196ms}, {60, 1033ms},
                                                  {70, 1002ms}, {71, 1000ms}, {500, 1000ms}};
    // Answers accumulate across checkpoints. Nine answers give 2000 × 0.95 to the ninth, about
    // 1260 ms. The tenth would give 1197 ms but stops at 1200 ms. The first slow step gives 1200 ×
    // 0.997, about 1196 ms. From the 71st answer on, the gap rests at the base.
    int answers = 0;
    for (const auto& [count, gap] : after) {
        while (answers < count) {
            // A fresh turn for each answer, so every answer counts toward narrowing.
            pacer.report(next_turn(pacer), RequestOutcome::answer());
            ++answers;
        }
        EXPECT_EQ(pacer.gap(kHost), gap) << count << " answers";
    }
}

TEST_F(HostPacerTest, HostsArePacedApartAndNamesIgnoreLetterCase) {
    HostPacer pacer(with_base(1000ms), clock_.function(), random_.function());
    // A throttle with no Retry-After waits 30 s despite the 1000 ms base gap. Mixed case in the
    // name reaches the same host.
    pacer.report(turn(pacer, "Shop.localhost:8080"), RequestOutcome::throttle());
    EXPECT_EQ(wait_left(pacer, "shop.LOCALHOST:8080"), 30s);
    // A host with no history is ready at once.
    EXPECT_EQ(wait_left(pacer, "item.localhost:8080"), 0ms);
    turn(pacer, "item.localhost:8080");
    // The same name on a different port is a separate host, granted while port 8080 still waits.
    turn(pacer, "shop.localhost:9090");
    // Only the throttled host has an episode.
    EXPECT_EQ(pacer.episodes().size(), 1u);
}

TEST_F(HostPacerTest, ANewBaseGapHoldsEveryHostAtLeastThere) {
    HostPacer pacer(with_base(1000ms), clock_.function(), random_.function());
    pacer.report(next_turn(pacer), RequestOutcome::throttle(0ms));
    ASSERT_EQ(pacer.gap(kHost), 2000ms);
    // Raising the base also lifts a gap already wider than the old base: 2000 ms becomes 5000 ms.
    pacer.set_base_gap(5000ms);
    EXPECT_EQ(pacer.gap(kHost), 5000ms);
    // A host never seen before starts at the new base.
    EXPECT_EQ(pacer.gap("other:1"), 5000ms);
    pacer.set_base_gap(0ms);
    for (int i = 0; i < 200; ++i)
        pacer.report(next_turn(pacer), RequestOutcome::answer());
    // Once the base is lowered, 200 answers take the gap from 5000 ms to below 1000 ms.
    EXPECT_LT(pacer.gap(kHost), 1000ms) << "free to narrow below the old base";
}

TEST_F(HostPacerTest, WaitingSleepsInSlicesAndSaysHowLongIsLeft) {
    const struct {
        milliseconds retry_after;
        std::vector<int64_t> seconds_left;
    } cases[] = {{3s, {3, 2, 1}}, {2500ms, {3, 2, 1}}, {1s, {1}}, {0ms, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry_after.count());
        random_.set(0.0);  // Retry-After as it is
        HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
        pacer.report(turn(pacer), RequestOutcome::throttle(c.retry_after));
        const PacingTime start = clock_.now();
        std::vector<int64_t> said;
        TurnWaitHooks hooks;
        hooks.sleep = clock_.sleeper();
        hooks.on_slice = [&](const TurnWaitProgress& p) {
            EXPECT_TRUE(p.throttled);
            said.push_back(p.seconds());
        };
        const auto granted = pacer.wait_turn(kHost, hooks);
        // Once the turn is granted, wait_turn returns it.
        ASSERT_TRUE(granted);
        EXPECT_TRUE(granted->granted);
        EXPECT_EQ(said, c.seconds_left);
        EXPECT_EQ(ms_between(start, clock_.now()), c.retry_after);
    }
}

TEST_F(HostPacerTest, AGapIsNoThrottleWhileWaiting) {
    HostPacer pacer(with_base(1500ms), clock_.function(), random_.function());
    // turn books the 1500 ms gap. wait_turn then reports 1500 ms and 500 ms left before its two
    // slices, not throttled since no throttle was reported.
    turn(pacer);
    std::vector<TurnWaitProgress> said;
    TurnWaitHooks hooks;
    hooks.sleep = clock_.sleeper();
    hooks.on_slice = [&](const TurnWaitProgress& p) { said.push_back(p); };
    ASSERT_TRUE(pacer.wait_turn(kHost, hooks));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].remaining, 1500ms);
    EXPECT_EQ(said[1].remaining, 500ms);
    EXPECT_FALSE(said[0].throttled);
}

TEST_F(HostPacerTest, AStoppedWaitEndsWithoutATurn) {
    for (const int slices_before_stop : {0, 1, 4}) {
        SCOPED_TRACE(slices_before_stop);
        random_.set(0.0);
        HostPacer pacer(with_base(0ms), clock_.function(), random_.function());
        pacer.report(turn(pacer), RequestOutcome::throttle(10s));
        int slices = 0;
        TurnWaitHooks hooks;
        hooks.sleep = clock_.sleeper();
        hooks.on_slice = [&](const TurnWaitProgress&) { ++slices; };
        // stopped is asked before each slice. A stop value of 0 ends the wait before any slice or
        // sleep. A value of 4 ends it after four one-second slices, leaving 10 s − 4 s = 6 s.
        hooks.stopped = [&] { return slices >= slices_before_stop; };
        // A stopped wait returns no Turn.
        EXPECT_FALSE(pacer.wait_turn(kHost, hooks));
        EXPECT_EQ(slices, slices_before_stop);
        // The wait is still the host's: nothing was booked by the stopped wait.
        const milliseconds left = wait_left(pacer);
        EXPECT_EQ(left, 10s - 1s * slices_before_stop);
    }
}

TEST_F(HostPacerTest, ThreadsSharingAHostNeverSendCloserThanTheShortestGap) {
    // The seeded random varies the spread from turn to turn. Throttles only widen the gap and
    // answers narrow it no further than the 1000 ms base, so the closest two turns can be is 1000
    // ms × 0.75 = 750 ms.
    HostPacer pacer(with_base(1000ms), clock_.function(), test::seeded_random(7));
    std::mutex mutex;
    std::vector<Turn> granted;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            TurnWaitHooks hooks;
            hooks.sleep = clock_.sleeper();
            // Every thread's sleeper advances the one shared clock in 100 ms slices, so all the
            // waits run on a single timeline.
            hooks.slice = 100ms;
            for (int i = 0; i < 50; ++i) {
                const auto turn = pacer.wait_turn(kHost, hooks);
                ASSERT_TRUE(turn);
                {
                    std::lock_guard lock(mutex);
                    granted.push_back(*turn);
                }
                // Some answers, some throttles, from every thread.
                pacer.report(*turn, (i + t) % 9 == 0 ? RequestOutcome::throttle(0ms)
                                                     : RequestOutcome::answer());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // 4 threads × 50 turns each.
    ASSERT_EQ(granted.size(), 200u);
    // Turns are pushed in lock order, not grant order, so they are sorted by ready_at before the
    // gaps are checked.
    std::sort(granted.begin(), granted.end(),
              [](const Turn& a, const Turn& b) { return a.ready_at < b.ready_at; });
    std::set<uint64_t> tickets;
    for (size_t i = 0; i < granted.size(); ++i) {
        tickets.insert(granted[i].ticket);
        if (i > 0) {
            EXPECT_GE(granted[i].ready_at - granted[i - 1].ready_at, 750ms) << "turn " << i;
        }
    }
    // Tickets stay unique across threads.
    EXPECT_EQ(tickets.size(), granted.size());
}

TEST(HostPacerRealClock, TurnsOnTheSteadyClockKeepTheirGap) {
    // The default clock and sleep: three threads, a 40 ms gap spread to at least 30 ms.
    HostPacer pacer(with_base(40ms));
    std::mutex mutex;
    std::vector<PacingTime> sent;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                // Empty hooks give the default sleep and slice on the steady clock.
                const auto turn = pacer.wait_turn(kHost, {});
                ASSERT_TRUE(turn);
                std::lock_guard lock(mutex);
                // The timestamp is taken after the grant. The sort below orders the timestamps
                // whichever thread recorded them.
                sent.push_back(std::chrono::steady_clock::now());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    ASSERT_EQ(sent.size(), 15u);
    std::sort(sent.begin(), sent.end());
    // The whole run holds at least 14 gaps of 30 ms, however the threads were scheduled.
    EXPECT_GE(sent.back() - sent.front(), 14 * 30ms);
}

}  // namespace
}  // namespace korvane
