/*
 * Connects the page probes to the shared HostPacer. wait_for_turn loops, taking turns for a
 * "host:port" key and sleeping in short slices, until a turn is granted, `stop` is raised, or the
 * host is throttled. report classifies the answer with throttle_sign and passes a throttle (with
 * any parsed Retry-After), a failure (status 0) or an answer back on the same turn. The throttle
 * phrases are swapped under a mutex, so any thread may change them while probes run. A
 * thread-local pointer lets GateWaitScope replace the sleep for waits on its thread.
 */
#include "probes/probe_gate.h"

#include <algorithm>
#include <thread>

#include "pacing/throttle_answer.h"
#include "web/fetch_via_winhttp_url.h"

namespace korvane {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// A sleep short enough that a stop is seen at once, long enough not to spin.
constexpr std::chrono::milliseconds kGapSlice{50};

// Holds the sleep of the innermost live GateWaitScope on this thread; it is null when there is
// none, and the gate then uses its own sleep_.
thread_local const std::function<void(std::chrono::milliseconds)>* thread_sleep = nullptr;

}  // namespace

std::string pacing_host_of(const Text& url) {
    CrackedUrl cracked;
    // A URL that cannot be read gives the empty host, which probe takes as sending without the
    // gate.
    if (!crack_url(url, cracked)) return {};
    std::string host = cracked.host + ":" + std::to_string(cracked.port);
    // Case is folded after joining, so hosts differing only in letter case share one pacing key.
    std::transform(host.begin(), host.end(), host.begin(), lower);
    return host;
}

Text response_header_value(const Text& headers, std::string_view name) {
    Text value;
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find('\n', start);
        if (end == Text::npos) end = headers.size();
        const std::string_view line(headers.data() + start, end - start);
        const size_t colon = line.find(':');
        // The name ends at the first colon, so a value that itself holds colons stays whole.
        if (colon != std::string_view::npos && same_name(line.substr(0, colon), name)) {
            std::string_view v = line.substr(colon + 1);
            // '\r' is trimmed too, because lines are split only at '\n' and a CRLF ending would
            // leave it behind.
            const size_t first = v.find_first_not_of(" \t\r");
            const size_t last = v.find_last_not_of(" \t\r");
            value =
                first == std::string_view::npos ? Text{} : Text(v.substr(first, last - first + 1));
        }
        // Every line is scanned and a later match overwrites `value`, so the last matching line
        // wins; a blank value gives empty text, the same as a missing header.
        start = end + 1;
    }
    return value;
}

GateWaitScope::GateWaitScope(std::function<void(std::chrono::milliseconds)> sleep)
    : sleep_(std::move(sleep)), outer_(thread_sleep) {
    // The outer pointer is saved so that nested scopes restore each other in reverse order as they
    // are destroyed.
    thread_sleep = &sleep_;
}

GateWaitScope::~GateWaitScope() {
    thread_sleep = outer_;
}

ProbeGate::ProbeGate(std::shared_ptr<HostPacer> pacer, PacingClock clock, WallClock wall_clock,
                     Sleep sleep)
    : pacer_(std::move(pacer)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      wall_clock_(wall_clock ? std::move(wall_clock)
                             : [] { return std::chrono::system_clock::now(); }),
      sleep_(sleep ? std::move(sleep)
                   : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

std::optional<Turn> ProbeGate::wait_for_turn(const std::string& host, const std::atomic<bool>* stop,
                                             PacingTime* throttled_until) {
    for (;;) {
        // `stop` is checked on every pass, before a turn is taken, so a stop ends a gap wait
        // within one slice.
        if (stop != nullptr && stop->load()) return std::nullopt;
        Turn turn = pacer_->take_turn(host);
        if (turn.granted) return turn;
        // A throttled host returns at once rather than sleeping out its wait; the caller learns
        // when the host opens again.
        if (turn.throttled) {
            if (throttled_until != nullptr) *throttled_until = turn.ready_at;
            return std::nullopt;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(turn.ready_at - clock_());
        // Sleeps the time left, rounded up and held between 1 and 50 ms, then asks again. With 7
        // ms left it sleeps 7; with 300 ms left it sleeps 50; with a ready time already past it
        // sleeps 1.
        const auto slice = std::clamp(left, std::chrono::milliseconds(1), kGapSlice);
        if (thread_sleep != nullptr) {
            (*thread_sleep)(slice);
        } else {
            sleep_(slice);
        }
    }
}

bool ProbeGate::report(const Turn& turn, int status, const Text& page, bool recognised,
                       const Text& response_headers) {
    TextList phrases;
    {
        std::lock_guard lock(mutex_);
        // Phrases are copied under the lock so the page match runs without holding it while
        // another thread replaces them.
        phrases = phrases_;
    }
    if (throttle_sign(status, page, recognised, phrases) != ThrottleSign::none) {
        // A missing or blank Retry-After, or one that parse_retry_after cannot read, reports a
        // throttle with no wait of its own.
        const Text retry_after = response_header_value(response_headers, "Retry-After");
        pacer_->report(
            turn, RequestOutcome::throttle(retry_after.empty()
                                               ? std::nullopt
                                               : parse_retry_after(retry_after, wall_clock_())));
        return true;
    }
    // Any other status that is not a throttle, such as 404, 500 or a 200 without a phrase, counts
    // as an answer.
    pacer_->report(turn, status == 0 ? RequestOutcome::failure() : RequestOutcome::answer());
    return false;
}

void ProbeGate::set_throttle_phrases(const Text& setting) {
    // Parsed before the lock is taken, so only the swap is done under it.
    TextList phrases = parse_throttle_phrases(setting);
    std::lock_guard lock(mutex_);
    phrases_ = std::move(phrases);
}

}  // namespace korvane
