// The throttling loopback marketplace.
#include "support/throttling_marketplace.h"

#include <algorithm>
#include <cstdio>

namespace korvane::test {
namespace {

// Lower-cases ASCII letters only and leaves every other byte as it is, so UTF-8 text passes
// unchanged; the keys of scripts_ and buckets_ and every Arrival::host go through it, which makes
// host lookups ignore case.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

}  // namespace

std::string imf_fixdate(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor, unlike truncation toward zero, puts a time before the epoch on its own calendar day,
    // so the remainder taken below always lies within one day.
    const auto day_start = floor<days>(when);
    const year_month_day date{day_start};
    // Flooring to whole seconds drops any fraction, so the text names the second that `when` falls
    // in.
    const hh_mm_ss time{floor<seconds>(when - day_start)};
    char out[64];
    // c_encoding counts Sunday as 0, which matches kDays; months count from 1, hence the minus
    // one.
    std::snprintf(out, sizeof out, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kDays[weekday(day_start).c_encoding()], static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return out;
}

// An empty clock is replaced by the real one, so a test can leave either out; server_ is built
// last, after the state that answer() reads.
ThrottlingMarketplace::ThrottlingMarketplace(Clock clock, WallClock wall_clock)
    : clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      wall_clock_(wall_clock ? std::move(wall_clock)
                             : [] { return std::chrono::system_clock::now(); }),
      server_([this](const RecordedRequest& r) { return answer(r); }) {}

std::string ThrottlingMarketplace::host(std::string_view name) const {
    return std::string(name) + ".localhost:" + std::to_string(server_.port());
}

std::string ThrottlingMarketplace::url(std::string_view host, std::string_view path) const {
    return "http://" + std::string(host) + std::string(path);
}

// Setting a limit starts the bucket full at the current clock time, even when the host already had
// a limit.
void ThrottlingMarketplace::limit(const std::string& host, RateLimit limit) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = buckets_[lower(host)];
    bucket.limit = limit;
    bucket.tokens = limit.burst;
    bucket.filled = clock_();
}

void ThrottlingMarketplace::script(const std::string& host, std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    auto& queue = scripts_[lower(host)];
    // New answers go after any left over from earlier calls instead of replacing them.
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void ThrottlingMarketplace::set_pages(std::string gone_activity, MarketFigures figures) {
    std::lock_guard lock(mutex_);
    gone_activity_ = std::move(gone_activity);
    figures_ = figures;
}

std::vector<Arrival> ThrottlingMarketplace::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

std::vector<Arrival> ThrottlingMarketplace::arrivals_at(const std::string& host) const {
    const std::string key = lower(host);
    std::vector<Arrival> out;
    // arrivals() returns a copy taken under the lock, so the elements can be moved out while
    // filtering without holding it.
    for (Arrival& a : arrivals()) {
        if (a.host == key) out.push_back(std::move(a));
    }
    return out;
}

size_t ThrottlingMarketplace::scripted_left(const std::string& host) const {
    std::lock_guard lock(mutex_);
    const auto it = scripts_.find(lower(host));
    return it == scripts_.end() ? 0 : it->second.size();
}

Reply ThrottlingMarketplace::throttle_reply(int status, RetryAfterForm form, int retry_after_s,
                                            Arrival& arrival) {
    Reply reply = Reply::with_status(status);
    // Any status other than 429 or 403 gets the 503 reason phrase.
    reply.reason = status == 429   ? "Too Many Requests"
                   : status == 403 ? "Forbidden"
                                   : "Service Unavailable";
    // With RetryAfterForm::none, arrival.retry_after stays empty and no header is sent.
    if (form == RetryAfterForm::seconds) {
        arrival.retry_after = std::to_string(retry_after_s);
    } else if (form == RetryAfterForm::http_date) {
        // Dates have whole seconds: rounded up, the date never asks for less than meant.
        const auto at = std::chrono::ceil<std::chrono::seconds>(
            wall_clock_() + std::chrono::seconds(retry_after_s));
        arrival.retry_after = imf_fixdate(at);
    }
    if (form != RetryAfterForm::none)
        reply.headers.emplace_back("Retry-After", arrival.retry_after);
    arrival.status = status;
    return reply;
}

Reply ThrottlingMarketplace::answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    // Every request is logged before it is answered, resets included; the reference stays valid
    // because the lock is held until the reply returns.
    Arrival& arrival = arrivals_.emplace_back();
    arrival.host = lower(request.header("Host"));
    arrival.target = request.target;
    arrival.at = clock_();
    arrival.connection = request.connection;

    // A scripted answer is used before the bucket is looked at, so it neither takes a token nor
    // refills one; a scripted page falls through to the limit below.
    if (auto script = scripts_.find(arrival.host);
        script != scripts_.end() && !script->second.empty()) {
        const ScriptedAnswer next = script->second.front();
        script->second.pop_front();
        arrival.answer = next.kind;
        switch (next.kind) {
            case ScriptedAnswer::Kind::status:
                return throttle_reply(next.status, next.form, next.retry_after_s, arrival);
            case ScriptedAnswer::Kind::reset:
                arrival.status = 0;
                return Reply::failing(Fault::reset);
            case ScriptedAnswer::Kind::verification_page:
                // The reply keeps the default Arrival::status of 200.
                return Reply::ok("<html><body><p>" + next.phrase +
                                 "</p><p>请拖动滑块完成验证</p></body></html>");
            case ScriptedAnswer::Kind::page:
                break;
        }
    }

    if (auto found = buckets_.find(arrival.host); found != buckets_.end()) {
        Bucket& bucket = found->second;
        // Refill is lazy: for example, with 0.2 tokens, 5 a second and 0.3 s passed, the bucket
        // holds 0.2 + 1.5 = 1.7 (never more than burst), so the request is served and leaves 0.7.
        const std::chrono::duration<double> passed = arrival.at - bucket.filled;
        bucket.tokens =
            std::min(bucket.limit.burst, bucket.tokens + passed.count() * bucket.limit.per_second);
        // The fill time moves forward on a refused request too, so the fraction gained so far is
        // kept and not counted twice.
        bucket.filled = arrival.at;
        if (bucket.tokens < 1.0) {
            arrival.answer = ScriptedAnswer::Kind::status;
            return throttle_reply(429, bucket.limit.form, bucket.limit.retry_after_s, arrival);
        }
        bucket.tokens -= 1.0;
    }
    arrival.answer = ScriptedAnswer::Kind::page;
    Reply page = small_marketplace(request, gone_activity_, figures_);
    // A page that ends in a fault is logged with status 0, as a reset is.
    arrival.status = page.fault == Fault::none ? page.status : 0;
    return page;
}

}  // namespace korvane::test
