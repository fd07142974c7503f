// Daily time windows: reading them, and where local times fall.
#include "pacing/time_window.h"

#include <cstdio>

#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// The window's text in ASCII: spaces dropped, full-width characters made plain; nothing when
// a character has no place in a window.
std::optional<std::string> plain_form(const Text& text) {
    // Bytes below 0x80 pass through, except spaces and tabs, which are dropped, so "08 : 00" reads
    // as "08:00".
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if (text[i] != ' ' && text[i] != '\t') out += text[i];
            ++i;
            continue;
        }
        // A lead byte with no trail byte after it cannot be a character, so the whole text is
        // refused.
        if (i + 1 >= text.size()) return std::nullopt;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        const std::string_view ch(text.data() + i, 2);
        if (ch == gbk("～")) {
            out += '~';
        } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            // A trail byte from A1 to FE, minus 0x80, gives 21 to 7E, so every character of this
            // block turns into its plain twin.
            out += static_cast<char>(trail - 0x80);  // GBK's full-width block mirrors ASCII
        } else if (ch != gbk("　")) {
            // Any other two-byte character, Chinese text included, means the text is no window;
            // only the full-width space is skipped, as an ASCII space is.
            return std::nullopt;
        }
        i += 2;
    }
    return out;
}

// "H:MM" or "HH:MM" at `pos`, as minutes after midnight, hours 0-`most_hours`.
std::optional<int> clock_time(const std::string& s, size_t& pos, int most_hours) {
    const auto digit = [&](size_t at) { return at < s.size() && s[at] >= '0' && s[at] <= '9'; };
    if (!digit(pos)) return std::nullopt;
    // Takes one or two hour digits. A third digit, as in "123:00", stays at `pos` and fails the
    // ':' test below.
    int hours = s[pos++] - '0';
    if (digit(pos)) hours = hours * 10 + (s[pos++] - '0');
    // Minutes always take exactly two digits, so "8:5" is refused.
    if (pos >= s.size() || s[pos] != ':' || !digit(pos + 1) || !digit(pos + 2)) return std::nullopt;
    const int minutes = (s[pos + 1] - '0') * 10 + (s[pos + 2] - '0');
    pos += 3;
    // The range is checked only after reading, so "24:00" passes only where `most_hours` is 24,
    // and "23:60" never passes.
    if (hours > most_hours || minutes > 59) return std::nullopt;
    // For example, "9:05" gives 9*60+5 = 545.
    return hours * 60 + minutes;
}

int minute_of(const DateTime& local) {
    return local.hour * 60 + local.minute;
}

// The next time the clock turns to `minute` (0-1439) after `local`; tomorrow when it shows it now.
DateTime next_at_minute(const DateTime& local, int minute) {
    DateTime at = local;
    at.hour = minute / 60;
    at.minute = minute % 60;
    at.second = 0;
    // Seconds are ignored. At 10:30:20 (minute 630), a `minute` of 630 is not later, so the result
    // is tomorrow at 10:30:00, and 600 also gives tomorrow.
    return minute > minute_of(local) ? at : days_after(at, 1);
}

}  // namespace

std::optional<int> parse_clock_minute(const Text& text) {
    const std::optional<std::string> plain = plain_form(text);
    if (!plain) return std::nullopt;
    size_t pos = 0;
    const std::optional<int> minute = clock_time(*plain, pos, 23);
    // The whole text must be this one time; "8:00-9:00" leaves `pos` short of the end and is
    // refused.
    if (!minute || pos != plain->size()) return std::nullopt;
    return minute;
}

Text clock_minute_text(int minute_of_day) {
    char out[8];
    // The % 24 turns an end of 1440 into "00:00".
    std::snprintf(out, sizeof out, "%02d:%02d", minute_of_day / 60 % 24, minute_of_day % 60);
    return out;
}

bool TimeWindow::contains_minute(int minute_of_day) const {
    if (whole_day()) return true;
    // A same-day window is half-open: 480-1410 holds 1409 but not 1410.
    if (start < end) return minute_of_day >= start && minute_of_day < end;
    // A window past midnight, such as 1320-360, holds 1400 and 100 but not 700.
    return minute_of_day >= start || minute_of_day < end;
}

bool TimeWindow::contains(const DateTime& local) const {
    return contains_minute(minute_of(local));
}

DateTime TimeWindow::next_opening(const DateTime& local) const {
    if (contains(local)) return local;
    // Outside the window, `start` is never the current minute, because that minute would be
    // inside; so the start comes later today or tomorrow.
    return next_at_minute(local, start);
}

std::optional<DateTime> TimeWindow::next_closing(const DateTime& local) const {
    if (whole_day()) return std::nullopt;
    // An end of 1440 becomes minute 0, which is never later than now, so it closes at the next
    // midnight. At 23:00 inside 22:00-06:00, minute 360 is earlier, so the result is tomorrow's
    // 06:00.
    return next_at_minute(local, end % kMinutesPerDay);
}

Text TimeWindow::text() const {
    // Unlike clock_minute_text, hours are not wrapped here, so an end of 1440 prints as "24:00".
    char out[64];
    std::snprintf(out, sizeof out, "%02d:%02d-%02d:%02d", start / 60, start % 60, end / 60,
                  end % 60);
    return out;
}

TimeWindowSetting parse_time_window(const Text& text) {
    TimeWindowSetting setting;
    const auto plain = plain_form(text);
    // Only text that is blank once spaces are dropped is empty. Text with an unplaceable character
    // yields nothing from plain_form and is reported invalid.
    if (plain && plain->empty()) return setting;
    // From here every early return reports invalid; only a full match below turns the state to
    // valid.
    setting.state = TimeWindowState::invalid;
    if (!plain) return setting;
    const std::string& s = *plain;
    size_t pos = 0;
    const auto start = clock_time(s, pos, 23);
    if (!start || pos >= s.size() || (s[pos] != '-' && s[pos] != '~')) return setting;
    ++pos;
    // The end may read hour 24, but anything past 24:00, such as 24:30, is refused by the
    // kMinutesPerDay test.
    const auto end = clock_time(s, pos, 24);
    // The `pos` test refuses trailing text, as in "08:00-09:00x".
    if (!end || pos != s.size() || *end > kMinutesPerDay) return setting;
    setting.state = TimeWindowState::valid;
    setting.window = {*start, *end};
    return setting;
}

}  // namespace korvane
