// Which answers mean a marketplace is throttling the program, and how long it asks to be left
// alone.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace korvane {

// The longest wait a Retry-After header can ask for; a longer one is cut to this.
constexpr std::chrono::milliseconds kRetryAfterCap = std::chrono::hours(1);

// 429, 403 and 503: a marketplace answers them when it wants fewer requests.
bool is_throttle_status(int status);

// The user's throttle phrases (setting 限流标记): pieces between '|' (or the full-width '｜'),
// each trimmed of spaces, tabs and full-width spaces; blank pieces are dropped, so the empty
// setting gives no phrase. System text, like the file it comes from.
TextList parse_throttle_phrases(const Text& setting);

enum class ThrottleSign {
    none,
    status,  // a throttle status
    phrase,  // a 200 page holding one of the user's phrases
};

// Whether an answer is a throttle answer, and by which sign. `page` is the body as the probes
// hold it: system text (GBK) decoded from the page's own charset, so phrases read from the
// settings file compare byte for byte, a character at a time (never from the middle of a
// two-byte character), ASCII letters without regard to case. `recognised` is the caller's
// word that the page is the one it asked for or says the thing is gone: such a page is an
// answer, whatever words it also holds. Without a response (status 0) there is no sign.
ThrottleSign throttle_sign(int status, const Text& page, bool recognised, const TextList& phrases);

// The wait a Retry-After value asks for, counted from `now`: delta-seconds ("120") or an HTTP
// date (IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", or the obsolete RFC 850
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994" forms), rounded up
// to the millisecond. At most kRetryAfterCap; a date in the past or a negative number gives 0;
// anything else gives nothing.
std::optional<std::chrono::milliseconds> parse_retry_after(
    std::string_view value, std::chrono::system_clock::time_point now);

}  // namespace korvane
