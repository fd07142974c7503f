// A daily span of local time, written "08:00-23:30": the hours in which rows are checked
// (检测时段) and the quiet hours in which alerts wait (免打扰时段).
#pragma once

#include <optional>

#include "text/text.h"

namespace korvane {

constexpr int kMinutesPerDay = 24 * 60;

// From its start up to, not including, its end, to the minute. An end at or before the start
// runs past midnight ("22:00-06:00"). A window that ends where it starts ("08:00-08:00",
// "00:00-24:00") covers the whole day: it is never closed.
struct TimeWindow {
    int start = 0;  // minutes after midnight, 0-1439
    int end = 0;    // 0-1440

    bool whole_day() const { return end % kMinutesPerDay == start; }
    bool contains_minute(int minute_of_day) const;
    // Seconds do not matter: 23:29:59 is inside "08:00-23:30", 23:30:00 is not.
    bool contains(const DateTime& local) const;
    // `local` itself when inside; otherwise the next start, at second 0.
    DateTime next_opening(const DateTime& local) const;
    // The end of the window open now, or of the next one when closed; nothing for a whole day.
    std::optional<DateTime> next_closing(const DateTime& local) const;
    // "HH:MM-HH:MM".
    Text text() const;

    bool operator==(const TimeWindow&) const = default;
};

enum class TimeWindowState {
    empty,    // nothing written: the caller's default (check always, never quiet)
    valid,    // `window` holds it
    invalid,  // not a window: a settings dialog refuses it
};

struct TimeWindowSetting {
    TimeWindowState state = TimeWindowState::empty;
    TimeWindow window;
};

// "H:MM-H:MM" with hours 0-23 (the end may also be 24:00), one or two hour digits and two
// minute digits; "~" may stand for "-". Spaces anywhere, and the full-width forms of digits,
// colon, hyphen and tilde that a Chinese input method types, are taken too. System text.
TimeWindowSetting parse_time_window(const Text& text);

// One time of day, "H:MM" or "HH:MM" (0:00-23:59), read as the windows are: minutes after
// midnight, nothing when it is not one.
std::optional<int> parse_clock_minute(const Text& text);
// "HH:MM".
Text clock_minute_text(int minute_of_day);

}  // namespace korvane
