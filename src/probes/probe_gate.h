// The probes' way to a host: each request waits for the host's turn in the shared pacer, and
// its answer is reported back, a throttle answer (a throttle status, or a page that is neither
// the one asked for nor a gone page but holds one of the user's throttle phrases) with the
// host's Retry-After. A probe never sends into a host's throttle wait: it returns at once, and
// its caller decides how to wait it out.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pacing/host_pacer.h"
#include "text/text.h"

namespace korvane {

// "host:port" of an absolute http or https URL, in lower case; empty for anything else.
std::string pacing_host_of(const Text& url);

// The value of the last `name:` line of raw response headers (letters of the name in any
// case), trimmed; empty when there is none.
Text response_header_value(const Text& headers, std::string_view name);

// While it lives, the gate's waits on this thread sleep with `sleep` instead of its own: the
// monitor waits in its own pause, which keeps its watchdog fed and ends at a stop.
class GateWaitScope {
  public:
    explicit GateWaitScope(std::function<void(std::chrono::milliseconds)> sleep);
    ~GateWaitScope();
    GateWaitScope(const GateWaitScope&) = delete;
    GateWaitScope& operator=(const GateWaitScope&) = delete;

  private:
    std::function<void(std::chrono::milliseconds)> sleep_;
    const std::function<void(std::chrono::milliseconds)>* outer_;
};

class ProbeGate {
  public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    // `clock` must be the pacer's own; the defaults are the real clocks and sleep.
    explicit ProbeGate(std::shared_ptr<HostPacer> pacer, PacingClock clock = {},
                       WallClock wall_clock = {}, Sleep sleep = {});

    // The turn of a request to `host`, after the host's gap; nothing when `stop` is raised
    // first, or when the host is being waited out (`throttled_until` then says until when).
    std::optional<Turn> wait_for_turn(const std::string& host, const std::atomic<bool>* stop,
                                      PacingTime* throttled_until);
    // What came of the request sent on `turn`: true when it was a throttle answer. `status`
    // 0 is no response; `recognised` is the probe's word that the page is the one it asked
    // for or a gone page.
    bool report(const Turn& turn, int status, const Text& page, bool recognised,
                const Text& response_headers);

    // 限流标记 as written in the settings; any thread may change it.
    void set_throttle_phrases(const Text& setting);
    HostPacer& pacer() { return *pacer_; }
    const std::shared_ptr<HostPacer>& shared_pacer() const { return pacer_; }

  private:
    std::shared_ptr<HostPacer> pacer_;
    PacingClock clock_;
    WallClock wall_clock_;
    Sleep sleep_;
    std::mutex mutex_;
    TextList phrases_;
};

}  // namespace korvane
