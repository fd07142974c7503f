// The adapt rule against a simulated host on a simulated clock: a pass of 1,000 requests with
// no base gap to a host that allows 5 requests a second (a token bucket holding 5) and answers
// 429 with Retry-After: 2 beyond that must see at most 2 % throttle answers and take at most
// 1.3 times the 200 s the host's rate allows.
#include <gtest/gtest.h>

#include <algorithm>

#include "pacing/host_pacer.h"
#include "pacing_doubles.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration;
using std::chrono::milliseconds;

// A host that refills `per_second` tokens a second into a bucket of `burst`.
class TokenBucketHost {
  public:
    TokenBucketHost(double per_second, double burst, PacingTime start)
        : per_second_(per_second), burst_(burst), tokens_(burst), filled_(start) {}

    bool admit(PacingTime at) {
        tokens_ = std::min(burst_, tokens_ + duration<double>(at - filled_).count() * per_second_);
        filled_ = at;
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

  private:
    double per_second_;
    double burst_;
    double tokens_;
    PacingTime filled_;
};

struct PassFigures {
    int answered = 0;
    int throttled = 0;
    duration<double> took{0};
};

// One monitor-like worker: waits its turn, sends, hears the answer `latency` later.
PassFigures run_pass(int rows, milliseconds latency, double burst, uint64_t seed) {
    test::ManualClock clock;
    HostPacer pacer(PacingOptions{.base_gap = 0ms}, clock.function(), test::seeded_random(seed));
    TokenBucketHost host(5.0, burst, clock.now());
    TurnWaitHooks hooks;
    hooks.sleep = clock.sleeper();
    const PacingTime start = clock.now();
    PassFigures figures;
    while (figures.answered < rows) {
        const auto turn = pacer.wait_turn("market:80", hooks);
        if (!turn) break;
        const bool admitted = host.admit(clock.now());
        clock.advance(latency);
        if (admitted) {
            ++figures.answered;
            pacer.report(*turn, RequestOutcome::answer());
        } else {
            ++figures.throttled;
            pacer.report(*turn, RequestOutcome::throttle(2s));
        }
    }
    figures.took = clock.now() - start;
    return figures;
}

TEST(PacingSimulation, AThousandRowsAgainstFiveRequestsASecond) {
    const milliseconds latencies[] = {0ms, 50ms, 150ms};
    for (const milliseconds latency : latencies) {
        for (uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << "latency " << latency.count() << " ms, seed " << seed);
            const PassFigures f = run_pass(1000, latency, 5.0, seed);
            const int requests = f.answered + f.throttled;
            ASSERT_EQ(f.answered, 1000);
            EXPECT_LE(f.throttled * 50, requests) << f.throttled << " throttle answers";
            EXPECT_LE(f.took.count(), 1.3 * f.answered / 5.0) << f.took.count() << " s";
            // The rule must not meet the bounds by never nearing the host's rate.
            EXPECT_GT(f.throttled, 0);
        }
    }
}

TEST(PacingSimulation, FiguresOfOnePass) {
    // For the record (printed), and a looser check that a burstier or a stricter host still
    // settles: a bucket of 10 and one of 2.
    for (const double burst : {2.0, 5.0, 10.0}) {
        const PassFigures f = run_pass(1000, 50ms, burst, 42);
        const int requests = f.answered + f.throttled;
        std::printf(
            "burst %.0f: %d requests, %d throttle answers (%.1f %%), %.1f s (%.2f x 200 s)\n",
            burst, requests, f.throttled, 100.0 * f.throttled / requests, f.took.count(),
            f.took.count() / 200.0);
        EXPECT_LE(f.throttled * 50, requests) << "burst " << burst;
        EXPECT_LE(f.took.count(), 1.3 * 200.0) << "burst " << burst;
    }
}

}  // namespace
}  // namespace korvane
