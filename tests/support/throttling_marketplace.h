// A loopback marketplace that throttles, for tests of polite checking: per-host rate limits
// answered with 429 (and a Retry-After in seconds, as an HTTP date, or none), scripted runs of
// throttle answers, resets and verification pages, and a log of every request with the time it
// arrived. Otherwise it serves the pages of small_marketplace.h, so the real probes read them.
//
// Hosts are told apart by the Host header ("item.localhost:PORT" and "127.0.0.1:PORT" are two
// hosts on the same server). Times come from clocks the test may replace, so a rate limit can
// be tried without waiting for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"
#include "support/small_marketplace.h"

namespace korvane::test {

enum class RetryAfterForm { seconds, http_date, none };

// One answer of a host's script.
struct ScriptedAnswer {
    enum class Kind {
        status,             // `status` with an empty body, and Retry-After as asked
        reset,              // the connection is reset once the request is read
        verification_page,  // 200 with a page that holds `phrase` and no figures
        page,               // the marketplace's own page
    };
    Kind kind = Kind::page;
    int status = 429;
    int retry_after_s = 0;
    RetryAfterForm form = RetryAfterForm::none;
    std::string phrase;  // UTF-8, as the pages are served

    static ScriptedAnswer throttle(int status, RetryAfterForm form = RetryAfterForm::none,
                                   int retry_after_s = 0) {
        return {Kind::status, status, retry_after_s, form, {}};
    }
    static ScriptedAnswer reset() { return {Kind::reset, 0, 0, RetryAfterForm::none, {}}; }
    static ScriptedAnswer verification(std::string phrase) {
        return {Kind::verification_page, 200, 0, RetryAfterForm::none, std::move(phrase)};
    }
    static ScriptedAnswer page() { return {}; }
};

// A token bucket: `per_second` tokens a second, holding at most `burst` (full at the start);
// a request that finds no token gets 429.
struct RateLimit {
    double per_second = 5;
    double burst = 5;
    RetryAfterForm form = RetryAfterForm::seconds;
    int retry_after_s = 2;
};

struct Arrival {
    std::string host;  // the Host header, in lower case
    std::string target;
    std::chrono::steady_clock::time_point at;
    ScriptedAnswer::Kind answer = ScriptedAnswer::Kind::page;
    int status = 200;         // 0 for a reset
    std::string retry_after;  // the header sent, if any
    int connection = 0;       // the server's number of the connection it came on
};

// "Sun, 06 Nov 1994 08:49:37 GMT" of the second `when` falls in.
std::string imf_fixdate(std::chrono::system_clock::time_point when);

class ThrottlingMarketplace {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // The steady clock stamps arrivals and fills buckets; the wall clock dates Retry-After.
    explicit ThrottlingMarketplace(Clock clock = {}, WallClock wall_clock = {});

    bool running() const { return server_.running(); }
    int port() const { return server_.port(); }
    // "NAME.localhost:PORT": a host of its own on this server, as its Host header reads.
    std::string host(std::string_view name) const;
    // "http://" + host + path.
    std::string url(std::string_view host, std::string_view path = "/") const;

    void limit(const std::string& host, RateLimit limit);
    // Answers for the next requests to `host`, in order, before its limit and its pages.
    void script(const std::string& host, std::vector<ScriptedAnswer> answers);
    // Pages as small_marketplace serves them with these arguments.
    void set_pages(std::string gone_activity, MarketFigures figures);

    std::vector<Arrival> arrivals() const;
    std::vector<Arrival> arrivals_at(const std::string& host) const;
    // Scripted answers still to come for `host`.
    size_t scripted_left(const std::string& host) const;

  private:
    struct Bucket {
        RateLimit limit;
        double tokens = 0;
        std::chrono::steady_clock::time_point filled;
    };

    Reply answer(const RecordedRequest& request);
    Reply throttle_reply(int status, RetryAfterForm form, int retry_after_s, Arrival& arrival);

    Clock clock_;
    WallClock wall_clock_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
    std::map<std::string, Bucket> buckets_;
    std::vector<Arrival> arrivals_;
    std::string gone_activity_;
    MarketFigures figures_ = MarketFigures::fixed;
    LoopbackServer server_;  // last: its threads stop before the state they use goes
};

}  // namespace korvane::test
