// Polite requests to each marketplace host: a gap between requests, randomly spread, that
// widens when the host throttles and narrows back slowly while it answers, and a wait after
// every throttle answer (the host's Retry-After, or a back-off of its own) before the host
// is asked again. Any thread may ask for a turn or report an outcome: the monitor, the add
// form's workers and short-link resolution share one pacer.
//
// The adapt rule, so a pass settles near the rate a host allows: a throttle answer doubles
// the gap (at least to a floor, so a host paced with no gap at all gets one, and at most to a
// ceiling). Each answer then narrows it, quickly while it is well above the gap the host last
// throttled at (that gap was too narrow, twice it is needlessly wide) and slowly below that,
// feeling for a faster rate; never below the base gap the user chose. Throttles cost the most
// (the host's wait), so the slow step is small: against a host that allows 5 requests a second
// with a burst of 5 the rule settles at about one throttle answer in a hundred requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pacing/jitter.h"

namespace korvane {

using PacingTime = std::chrono::steady_clock::time_point;
// Where the pacer reads the time; tests move it by hand.
using PacingClock = std::function<PacingTime()>;

struct PacingOptions {
    std::chrono::milliseconds base_gap{1000};  // 请求间隔毫秒
    double gap_jitter = 0.25;                  // each gap within ±25 %
    // The least gap of a host that has throttled, when the base gap is smaller.
    std::chrono::milliseconds throttled_gap_floor{200};
    std::chrono::milliseconds longest_gap{60000};
    double gap_growth = 2.0;  // on a throttle answer
    // On each answer: the quick step while the gap is above `gap_margin` times the gap of the
    // latest throttle, the slow one below.
    double gap_recovery = 0.95;
    double gap_probe = 0.997;
    double gap_margin = 1.2;
    // Without Retry-After the wait after a throttle is the first wait, doubled for each
    // further throttle answer before an answer comes, up to the longest.
    std::chrono::milliseconds first_wait{30000};
    std::chrono::milliseconds longest_wait{30 * 60 * 1000};
    // Each such wait within ±20 %, never past the longest; a Retry-After wait is only ever
    // lengthened by up to this much, so the host is never asked sooner than it said.
    double wait_jitter = 0.20;
};

// What came of a request the pacer gave a turn.
struct RequestOutcome {
    enum class Kind {
        answered,   // an answer that is not a throttle answer: the host serves again
        throttled,  // a throttle answer
        failed,     // no answer (refused, reset, timed out): it says nothing of the host's rate
    };
    Kind kind = Kind::answered;
    std::optional<std::chrono::milliseconds> retry_after;  // throttled: the host's own wait

    static RequestOutcome answer() { return {Kind::answered, std::nullopt}; }
    static RequestOutcome throttle(std::optional<std::chrono::milliseconds> retry_after = {}) {
        return {Kind::throttled, retry_after};
    }
    static RequestOutcome failure() { return {Kind::failed, std::nullopt}; }
};

// A request's turn: granted now, or not before `ready_at`.
struct Turn {
    bool granted = false;
    PacingTime ready_at;     // when not granted: the earliest time to ask again
    bool throttled = false;  // not granted because the host is being waited out
    std::string host;
    uint64_t ticket = 0;  // when granted: identifies the request in its report
};

// A spell of throttle answers from one host, from the first until an answer to a request
// sent after the latest of them.
struct ThrottleEpisode {
    uint64_t id = 0;  // from 1, unique within a pacer
    std::string host;
    PacingTime started;
    std::optional<PacingTime> ended;
    int throttles = 0;      // throttle answers during it
    PacingTime wait_until;  // no request to the host before this
};

// What a waiting caller hears once per slice.
struct TurnWaitProgress {
    std::chrono::milliseconds remaining{0};
    bool throttled = false;  // waiting out a throttle, not just the gap

    // Whole seconds, rounded up, for "受限，N 秒后继续".
    int64_t seconds() const { return (remaining.count() + 999) / 1000; }
};

struct TurnWaitHooks {
    // Asked before every slice; true ends the wait without a turn.
    std::function<bool()> stopped;
    // Before every slice, with the time still to wait (a watchdog ping, a status line).
    std::function<void(const TurnWaitProgress&)> on_slice;
    // Sleeps at most the time given; may return early (a stop). Default: this_thread.
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds slice{1000};
};

class HostPacer {
  public:
    explicit HostPacer(PacingOptions options = {}, PacingClock clock = {}, UnitRandom random = {});
    HostPacer(const HostPacer&) = delete;
    HostPacer& operator=(const HostPacer&) = delete;

    // A new base gap from the settings; a host's gap never stays below it.
    void set_base_gap(std::chrono::milliseconds gap);

    // When a request to `host` ("name:port"; letter case does not matter) may go; a time
    // already past means now.
    PacingTime ready_at(const std::string& host) const;
    // Grants the turn when the host is ready, booking the gap after it; otherwise says when.
    Turn take_turn(const std::string& host);
    // Takes a turn, sleeping in slices until the host is ready; nothing when stopped first.
    std::optional<Turn> wait_turn(const std::string& host, const TurnWaitHooks& hooks);

    // The outcome of a request sent on `turn`. Reports of requests sent before the latest
    // throttle answer of their host was reported neither end its episode nor count as a
    // further throttle (they were on their way already); their Retry-After is still kept.
    void report(const Turn& turn, const RequestOutcome& outcome);

    // The host's gap before spreading.
    std::chrono::milliseconds gap(const std::string& host) const;
    // Every host's episode in progress and its latest ended one.
    std::vector<ThrottleEpisode> episodes() const;

  private:
    using FloatMs = std::chrono::duration<double, std::milli>;
    struct Host {
        FloatMs gap;
        PacingTime next_free{};   // the gap after the latest turn ends here
        PacingTime wait_until{};  // a throttle wait ends here
        FloatMs throttled_at{0};  // the gap at the latest throttle answer
        int consecutive = 0;      // throttle answers since the last answer
        uint64_t fresh_from = 0;  // tickets below this were issued before the latest throttle
        std::optional<ThrottleEpisode> episode;
        std::optional<ThrottleEpisode> last_episode;
    };

    Host& host_locked(const std::string& key);
    std::chrono::milliseconds backoff_locked(int consecutive);
    FloatMs narrowed_locked(const Host& h) const;
    PacingTime now() const;
    double unit_locked();

    PacingOptions options_;
    PacingClock clock_;
    UnitRandom random_;
    mutable std::mutex mutex_;
    std::map<std::string, Host> hosts_;
    uint64_t last_ticket_ = 0;
    uint64_t last_episode_ = 0;
};

}  // namespace korvane
