// The interval rule: digits only, 1 to 1440, or nothing.
#include "monitor/check_interval.h"

namespace korvane {

std::optional<int> parse_interval_minutes(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Stops growing past the range, so a long run of digits cannot overflow.
        if (value <= kMaxIntervalMinutes) value = value * 10 + (c - '0');
    }
    if (value < kMinIntervalMinutes || value > kMaxIntervalMinutes) return std::nullopt;
    return value;
}

int interval_minutes_or_default(std::string_view text) {
    return parse_interval_minutes(text).value_or(kDefaultIntervalMinutes);
}

}  // namespace korvane
