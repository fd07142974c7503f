// Throttle answers, the user's throttle phrases and Retry-After values.
#include "pacing/throttle_answer.h"

#include <array>
#include <cstdint>

#include "text/code_page.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

bool is_lead(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

// Spaces, tabs and full-width spaces at either end, stepping a character at a time so a
// trail byte A1 never passes for half of a full-width space.
Text trim_phrase(const Text& piece) {
    size_t begin = 0;
    size_t end = 0;  // one past the last character that is not a space
    bool seen = false;
    for (size_t i = 0; i < piece.size();) {
        const size_t size = is_lead(piece[i]) && i + 1 < piece.size() ? 2 : 1;
        const bool space =
            size == 1 ? piece[i] == ' ' || piece[i] == '\t' : piece.compare(i, 2, gbk("　")) == 0;
        if (!space) {
            if (!seen) begin = i;
            seen = true;
            end = i + size;
        }
        i += size;
    }
    return seen ? piece.substr(begin, end - begin) : Text();
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// A cursor over a header value; every step either consumes what it names or nothing.
class Scanner {
  public:
    explicit Scanner(std::string_view s) : s_(s) {}

    bool done() const { return i_ == s_.size(); }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

    bool literal(std::string_view word) {
        if (s_.size() - i_ < word.size()) return false;
        for (size_t k = 0; k < word.size(); ++k) {
            if (ascii_lower(s_[i_ + k]) != ascii_lower(word[k])) return false;
        }
        i_ += word.size();
        return true;
    }

    // Exactly `count` digits.
    bool digits(size_t count, int& out) {
        if (s_.size() - i_ < count) return false;
        int value = 0;
        for (size_t k = 0; k < count; ++k) {
            const char c = s_[i_ + k];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        i_ += count;
        out = value;
        return true;
    }

    // The index of the name that follows, tried longest first so "Sunday" is not read as "Sun".
    template <size_t N>
    bool one_of(const std::array<std::string_view, N>& names, int& index) {
        int best = -1;
        for (size_t k = 0; k < N; ++k) {
            const size_t len = names[k].size();
            if (s_.size() - i_ < len) continue;
            if (best >= 0 && names[static_cast<size_t>(best)].size() >= len) continue;
            Scanner probe = *this;
            if (probe.literal(names[k])) best = static_cast<int>(k);
        }
        if (best < 0) return false;
        i_ += names[static_cast<size_t>(best)].size();
        index = best;
        return true;
    }

  private:
    std::string_view s_;
    size_t i_ = 0;
};

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct DateParts {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

bool time_of_day(Scanner& in, DateParts& d) {
    return in.digits(2, d.hour) && in.literal(":") && in.digits(2, d.minute) && in.literal(":") &&
           in.digits(2, d.second);
}

bool month_name(Scanner& in, DateParts& d) {
    int index = 0;
    if (!in.one_of(kMonthNames, index)) return false;
    d.month = index + 1;
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", after the day name.
bool imf_fixdate(Scanner& in, DateParts& d) {
    return in.literal(", ") && in.digits(2, d.day) && in.literal(" ") && month_name(in, d) &&
           in.literal(" ") && in.digits(4, d.year) && in.literal(" ") && time_of_day(in, d) &&
           in.literal(" GMT");
}

// "Sunday, 06-Nov-94 08:49:37 GMT", after the day name. A two-digit year more than 50 years
// ahead of `this_year` is the latest past year with those digits.
bool rfc850_date(Scanner& in, DateParts& d, int this_year) {
    int yy = 0;
    if (!(in.literal(", ") && in.digits(2, d.day) && in.literal("-") && month_name(in, d) &&
          in.literal("-") && in.digits(2, yy) && in.literal(" ") && time_of_day(in, d) &&
          in.literal(" GMT"))) {
        return false;
    }
    d.year = this_year - this_year % 100 + yy;
    if (d.year > this_year + 50) d.year -= 100;
    return true;
}

// "Sun Nov  6 08:49:37 1994", after the day name.
bool asctime_date(Scanner& in, DateParts& d) {
    if (!(in.literal(" ") && month_name(in, d) && in.literal(" "))) return false;
    const bool one_digit =
        in.peek(' ') ? in.literal(" ") && in.digits(1, d.day) : in.digits(2, d.day);
    return one_digit && in.literal(" ") && time_of_day(in, d) && in.literal(" ") &&
           in.digits(4, d.year);
}

std::optional<std::chrono::sys_seconds> http_date(std::string_view value,
                                                  std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const int this_year = static_cast<int>(year_month_day(floor<days>(now)).year());
    DateParts d;
    bool parsed = false;
    int day_name = 0;
    {
        Scanner in(value);
        if (in.one_of(kLongDayNames, day_name)) {
            parsed = rfc850_date(in, d, this_year) && in.done();
        } else if (in.one_of(kDayNames, day_name)) {
            Scanner fixdate = in;
            parsed = imf_fixdate(fixdate, d) && fixdate.done();
            if (!parsed) parsed = asctime_date(in, d) && in.done();
        }
    }
    if (!parsed) return std::nullopt;
    const year_month_day date{year{d.year}, month{static_cast<unsigned>(d.month)},
                              day{static_cast<unsigned>(d.day)}};
    // 60 seconds is the grammar's room for a leap second.
    if (!date.ok() || d.hour > 23 || d.minute > 59 || d.second > 60) return std::nullopt;
    return sys_days(date) + hours(d.hour) + minutes(d.minute) + seconds(d.second);
}

// Delta-seconds, and a negative number (which asks for no wait at all).
std::optional<milliseconds> delta_seconds(std::string_view value) {
    const bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    const int64_t cap_s = std::chrono::duration_cast<std::chrono::seconds>(kRetryAfterCap).count();
    int64_t seconds = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Past the cap the exact figure no longer matters, and it must not overflow.
        if (seconds <= cap_s) seconds = seconds * 10 + (c - '0');
    }
    if (negative) return milliseconds(0);
    return std::min<milliseconds>(std::chrono::seconds(seconds), kRetryAfterCap);
}

std::string_view trim_ows(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

}  // namespace

bool is_throttle_status(int status) {
    return status == 429 || status == 403 || status == 503;
}

TextList parse_throttle_phrases(const Text& setting) {
    TextList phrases;
    for (const Text& wide_piece : text_split(setting, gbk("｜"))) {
        for (const Text& piece : text_split(wide_piece, "|")) {
            Text phrase = trim_phrase(piece);
            if (!phrase.empty()) phrases.push_back(std::move(phrase));
        }
    }
    return phrases;
}

ThrottleSign throttle_sign(int status, const Text& page, bool recognised, const TextList& phrases) {
    if (is_throttle_status(status)) return ThrottleSign::status;
    if (status != 200 || recognised) return ThrottleSign::none;
    for (const Text& phrase : phrases) {
        if (!phrase.empty() && text_find(page, phrase, 1, true) != -1) return ThrottleSign::phrase;
    }
    return ThrottleSign::none;
}

std::optional<milliseconds> parse_retry_after(std::string_view value,
                                              std::chrono::system_clock::time_point now) {
    value = trim_ows(value);
    if (value.empty()) return std::nullopt;
    if (value.front() == '-' || (value.front() >= '0' && value.front() <= '9')) {
        return delta_seconds(value);
    }
    const auto when = http_date(value, now);
    if (!when) return std::nullopt;
    // In whole seconds first: a date centuries ahead does not fit the clock's nanoseconds.
    const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    const std::chrono::seconds ahead = *when - now_s;
    if (ahead > kRetryAfterCap) return kRetryAfterCap;
    if (ahead <= std::chrono::seconds(0)) return milliseconds(0);
    return std::chrono::ceil<milliseconds>(ahead - (now - now_s));
}

}  // namespace korvane
