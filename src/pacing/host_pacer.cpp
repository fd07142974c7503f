// Per-host gaps, throttle waits and episodes.
#include "pacing/host_pacer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "pacing/throttle_answer.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

// Folds only the ASCII letters A to Z to lower case, so "HOST:80" and "host:80" share one entry in
// hosts_; any other byte passes unchanged.
std::string host_key(const std::string& host) {
    std::string key = host;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return key;
}

// Rounds a possibly fractional duration to the nearest whole millisecond (1499.6 ms gives 1500
// ms), with halves going away from zero as llround does.
template <typename Duration>
milliseconds whole_ms(Duration ms) {
    return milliseconds(static_cast<int64_t>(std::llround(ms.count())));
}

}  // namespace

// A negative base gap counts as zero, and a missing random source is replaced so that unit_locked
// can always call random_.
HostPacer::HostPacer(PacingOptions options, PacingClock clock, UnitRandom random)
    : options_(options), clock_(std::move(clock)), random_(std::move(random)) {
    options_.base_gap = std::max(options_.base_gap, milliseconds(0));
    if (!random_) random_ = system_unit_random();
}

// Only raises gaps: a host already widened by throttling keeps its wider gap, and hosts seen later
// start at the new base through host_locked.
void HostPacer::set_base_gap(milliseconds gap) {
    std::lock_guard lock(mutex_);
    options_.base_gap = std::max(gap, milliseconds(0));
    for (auto& [key, host] : hosts_)
        host.gap = std::max(host.gap, FloatMs(options_.base_gap));
}

PacingTime HostPacer::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

double HostPacer::unit_locked() {
    return random_();
}

// The caller holds mutex_. A new host starts at the base gap with next_free and wait_until at the
// clock's epoch, so its first turn is granted at once.
HostPacer::Host& HostPacer::host_locked(const std::string& key) {
    auto it = hosts_.find(key);
    if (it == hosts_.end()) {
        Host fresh;
        fresh.gap = FloatMs(options_.base_gap);
        it = hosts_.emplace(key, fresh).first;
    }
    return it->second;
}

PacingTime HostPacer::ready_at(const std::string& host) const {
    std::lock_guard lock(mutex_);
    const auto it = hosts_.find(host_key(host));
    // An unknown host is ready now, and no entry is created for it.
    if (it == hosts_.end()) return now();
    return std::max(it->second.next_free, it->second.wait_until);
}

Turn HostPacer::take_turn(const std::string& host) {
    std::lock_guard lock(mutex_);
    const std::string key = host_key(host);
    Host& h = host_locked(key);
    const PacingTime t = now();
    Turn turn;
    turn.host = key;
    const PacingTime ready = std::max(h.next_free, h.wait_until);
    if (t < ready) {
        turn.ready_at = ready;
        // Throttled only when the throttle wait is what holds the turn: next_free at t+800 ms with
        // wait_until at t+5 s gives true, and wait_until at t+200 ms gives false.
        turn.throttled = h.wait_until > t && h.wait_until >= h.next_free;
        return turn;
    }
    turn.granted = true;
    turn.ready_at = t;
    // Tickets count up from 1 across all hosts; report compares them with fresh_from.
    turn.ticket = ++last_ticket_;
    // The gap is booked from the grant and spread by gap_jitter: gap 1000 ms, jitter 0.25 and unit
    // 0.2 give a factor of 0.85, so 850 ms.
    h.next_free = t + jittered(whole_ms(h.gap), options_.gap_jitter, unit_locked());
    return turn;
}

std::optional<Turn> HostPacer::wait_turn(const std::string& host, const TurnWaitHooks& hooks) {
    // The lock is not held while sleeping, so another thread may take the turn first; the loop
    // then simply asks again. A slice of at least 1 ms keeps a zero slice from spinning.
    const milliseconds slice = std::max(hooks.slice, milliseconds(1));
    for (;;) {
        if (hooks.stopped && hooks.stopped()) return std::nullopt;
        Turn turn = take_turn(host);
        if (turn.granted) return turn;
        // Rounded up, so a sleep never ends just short of the turn and spins.
        const milliseconds remaining =
            std::max(std::chrono::ceil<milliseconds>(turn.ready_at - now()), milliseconds(1));
        if (hooks.on_slice) hooks.on_slice({remaining, turn.throttled});
        // Sleeping at most one slice means `stopped` is asked again after each slice: 4500 ms left
        // with 1000 ms slices takes five rounds.
        const milliseconds nap = std::min(remaining, slice);
        if (hooks.sleep) {
            hooks.sleep(nap);
        } else {
            std::this_thread::sleep_for(nap);
        }
    }
}

// With 30 s and 30 min, consecutive 1 gives 30 s and 3 gives 120 s. At 7 the doubling reaches 1920
// s, which is capped to 1800 s. The jittered value is capped again, so the upper spread never
// passes the longest wait.
milliseconds HostPacer::backoff_locked(int consecutive) {
    FloatMs wait = options_.first_wait;
    for (int i = 1; i < consecutive && wait < FloatMs(options_.longest_wait); ++i)
        wait *= 2;
    const milliseconds capped = std::min(whole_ms(wait), options_.longest_wait);
    return std::min(jittered(capped, options_.wait_jitter, unit_locked()), options_.longest_wait);
}

void HostPacer::report(const Turn& turn, const RequestOutcome& outcome) {
    if (!turn.granted) return;
    std::lock_guard lock(mutex_);
    Host& h = host_locked(host_key(turn.host));
    const PacingTime t = now();
    // Tickets below fresh_from were issued before the latest counted throttle, so those requests
    // were already on their way.
    const bool fresh = turn.ticket >= h.fresh_from;
    switch (outcome.kind) {
        case RequestOutcome::Kind::failed:
            // No answer says nothing of the host's rate, so the gap, the count and the episode
            // stay as they are.
            return;
        case RequestOutcome::Kind::answered:
            if (!fresh) return;
            h.consecutive = 0;
            h.gap = narrowed_locked(h);
            // The ended episode replaces the previous ended one in last_episode.
            if (h.episode) {
                h.episode->ended = t;
                h.last_episode = h.episode;
                h.episode.reset();
            }
            return;
        case RequestOutcome::Kind::throttled:
            break;
    }

    // Any throttle answer, stale or fresh, opens an episode when none is running.
    if (!h.episode) {
        ThrottleEpisode e;
        e.id = ++last_episode_;
        e.host = host_key(turn.host);
        e.started = t;
        e.wait_until = t;
        h.episode = e;
    }
    ++h.episode->throttles;

    milliseconds wait{0};
    if (outcome.retry_after) {
        // The host's own word, only ever lengthened.
        const milliseconds asked =
            std::clamp(*outcome.retry_after, milliseconds(0), kRetryAfterCap);
        // The unit is moved into [0.5, 1), so the factor lies in [1, 1.2): asked 10 s gives
        // between 10 s and 12 s, never beyond kRetryAfterCap.
        const auto spread = jittered(asked, options_.wait_jitter, 0.5 + 0.5 * unit_locked());
        wait = std::max(asked, std::min(spread, kRetryAfterCap));
    }
    if (fresh) {
        // The back-off reaches its longest long before this; the count must not overflow.
        h.consecutive = std::min(h.consecutive + 1, 64);
        // Every ticket issued so far becomes stale, so their throttle answers do not double the
        // gap again.
        h.fresh_from = last_ticket_ + 1;
        const FloatMs floor =
            std::max(FloatMs(options_.throttled_gap_floor), FloatMs(options_.base_gap));
        const FloatMs most = std::max(FloatMs(options_.longest_gap), FloatMs(options_.base_gap));
        h.throttled_at = std::max(h.gap, floor);
        // Gap 300 ms with growth 2 gives 600 ms. A gap of 0 gives the 200 ms floor. throttled_at
        // keeps the gap in force, at least the floor, for narrowed_locked's knee.
        h.gap = std::min(std::max(h.gap * options_.gap_growth, floor), most);
        // A stale throttle without Retry-After leaves `wait` at 0, so the wait end below does not
        // move.
        if (!outcome.retry_after) wait = backoff_locked(h.consecutive);
    }
    // wait_until only ever moves later.
    h.wait_until = std::max(h.wait_until, t + wait);
    h.episode->wait_until = h.wait_until;
}

// throttled_at 600 ms gives a knee of 720 ms. Gap 1200 becomes 1140, gap 730 stops at 720, and gap
// 720 becomes about 717.8; none goes below the base gap.
HostPacer::FloatMs HostPacer::narrowed_locked(const Host& h) const {
    const FloatMs knee = h.throttled_at * options_.gap_margin;
    FloatMs gap = h.gap * options_.gap_probe;
    // The quick step stops at the knee, where the slow one takes over.
    if (h.gap > knee) gap = std::max(h.gap * options_.gap_recovery, knee);
    return std::max(gap, FloatMs(options_.base_gap));
}

milliseconds HostPacer::gap(const std::string& host) const {
    std::lock_guard lock(mutex_);
    const auto it = hosts_.find(host_key(host));
    // An unknown host reads as the base gap.
    return whole_ms(it == hosts_.end() ? FloatMs(options_.base_gap) : it->second.gap);
}

std::vector<ThrottleEpisode> HostPacer::episodes() const {
    std::lock_guard lock(mutex_);
    std::vector<ThrottleEpisode> out;
    for (const auto& [key, host] : hosts_) {
        // At most two per host, the ended one first, in the map's order of host keys.
        if (host.last_episode) out.push_back(*host.last_episode);
        if (host.episode) out.push_back(*host.episode);
    }
    return out;
}

}  // namespace korvane
