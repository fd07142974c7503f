// The texts of polite checking over any bytes: a Retry-After value never asks for more than
// the cap, a time window read back from its own text is the same window, and the throttle
// phrases are never blank, so an empty setting can never match every page.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <string>

#include "fuzz_check.h"
#include "pacing/throttle_answer.h"
#include "pacing/time_window.h"

using namespace korvane;
using korvane::fuzz::hex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::seconds(in.ConsumeIntegralInRange<int64_t>(0, 4102444800)));
    const std::string value = in.ConsumeRandomLengthString(64);
    const std::string window_text = in.ConsumeRandomLengthString(32);
    const std::string phrases = in.ConsumeRandomLengthString(128);
    const std::string page = in.ConsumeRemainingBytesAsString();

    if (const auto wait = parse_retry_after(value, now)) {
        FUZZ_CHECK_MSG(wait->count() >= 0 && *wait <= kRetryAfterCap, "%s gives %lld ms\n",
                       hex(value).c_str(), static_cast<long long>(wait->count()));
    }

    const TimeWindowSetting window = parse_time_window(window_text);
    if (window.state == TimeWindowState::valid) {
        FUZZ_CHECK(window.window.start >= 0 && window.window.start < kMinutesPerDay);
        FUZZ_CHECK(window.window.end >= 0 && window.window.end <= kMinutesPerDay);
        const TimeWindowSetting again = parse_time_window(window.window.text());
        FUZZ_CHECK_MSG(again.state == TimeWindowState::valid && again.window == window.window,
                       "%s reads as %s, which reads differently\n", hex(window_text).c_str(),
                       window.window.text().c_str());
    }

    // A single time of day (the daily report's) reads back from its own text the same.
    if (const std::optional<int> minute = parse_clock_minute(window_text)) {
        FUZZ_CHECK(*minute >= 0 && *minute < kMinutesPerDay);
        FUZZ_CHECK(parse_clock_minute(clock_minute_text(*minute)) == minute);
    }

    const TextList list = parse_throttle_phrases(phrases);
    for (const Text& phrase : list)
        FUZZ_CHECK_MSG(!phrase.empty(), "a blank phrase from %s\n", hex(phrases).c_str());
    if (list.empty()) {
        FUZZ_CHECK(throttle_sign(200, page, false, list) == ThrottleSign::none);
    }
    // A page the caller recognised is an answer, whatever words it holds.
    FUZZ_CHECK(throttle_sign(200, page, true, list) == ThrottleSign::none);
    return 0;
}
