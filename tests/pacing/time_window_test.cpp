// Daily windows: what the settings text may be, which times fall inside, and when a window
// opens and closes next, across midnight, month and year ends.
#include "pacing/time_window.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "text/code_page.h"

namespace korvane {
namespace {

// Seconds default to zero, so most cases give only an hour and a minute.
DateTime at(int year, int month, int day, int hour, int minute, int second = 0) {
    return {year, month, day, hour, minute, second};
}

// Expectations compare this zero-padded text rather than DateTime values, so a failing check
// prints both times readably, e.g. 2026-03-16 08:00:00.
std::string show(const DateTime& t) {
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return out;
}

// Bounds are minutes since midnight. A start after its end wraps past midnight, equal bounds are
// kept as given, and 24:00 is accepted as an end. Spaces around each part are ignored, the
// ideographic space included, and full-width digits, colons, dashes and the wave dash parse like
// their ASCII forms.
TEST(TimeWindowText, ValidForms) {
    const struct {
        const char* text;
        int start;
        int end;
    } cases[] = {
        {"08:00-23:30", 8 * 60, 23 * 60 + 30},
        {"8:00-23:30", 8 * 60, 23 * 60 + 30},
        {" 08:00 - 23:30 ", 8 * 60, 23 * 60 + 30},
        {"22:00-06:00", 22 * 60, 6 * 60},
        {"00:00-24:00", 0, 24 * 60},
        {"09:15~18:45", 9 * 60 + 15, 18 * 60 + 45},
        {"07:00-07:00", 7 * 60, 7 * 60},
        {"23:59-00:00", 23 * 60 + 59, 0},
        {"０８：００－２３：３０", 8 * 60, 23 * 60 + 30},  // typed full-width
        {"08：00～23：30", 8 * 60, 23 * 60 + 30},
        {"　08:00-23:30\t", 8 * 60, 23 * 60 + 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The literals are UTF-8 source text, but the parser reads code-page text, so each one is
        // converted first.
        const TimeWindowSetting s = parse_time_window(gbk_from_utf8(c.text));
        // ASSERT ends the whole test on a failed parse, so no window from a rejected text is ever
        // compared.
        ASSERT_EQ(s.state, TimeWindowState::valid);
        EXPECT_EQ(s.window, (TimeWindow{c.start, c.end}));
    }
}

// Text holding nothing but spaces, the ideographic space included, is reported as empty, which is
// kept apart from invalid.
TEST(TimeWindowText, EmptyAndInvalid) {
    for (const char* text : {"", "   ", "　"}) {
        EXPECT_EQ(parse_time_window(gbk_from_utf8(text)).state, TimeWindowState::empty) << text;
    }
    // Rejected forms: one time alone, a missing side, hours without minutes, three times, 24:00 as
    // a start, an end past 24:00, hour 25, minute 60, a one-digit minute, a three-digit hour,
    // other separators, stray characters on either side, a doubled dash and a trailing full-width
    // colon.
    for (const char* text : {
             "08:00",
             "08:00-",
             "-23:30",
             "8-23",
             "08:00-23:30-01:00",
             "24:00-08:00",
             "08:00-24:01",
             "25:00-01:00",
             "08:60-09:00",
             "08:0-09:00",
             "008:00-09:00",
             "08:00/23:30",
             "8点-23点",
             "08:00-23:30x",
             "x08:00-23:30",
             "08.00-23.30",
             "08:00--23:30",
             "08:00-23:30：",
         }) {
        EXPECT_EQ(parse_time_window(gbk_from_utf8(text)).state, TimeWindowState::invalid) << text;
    }
    // A lead byte with nothing after it.
    EXPECT_EQ(parse_time_window("08:00-23:30\x81").state, TimeWindowState::invalid);
}

// text() writes both bounds as zero-padded hh:mm joined by an ASCII dash. A text already in that
// form reads back unchanged, 24:00 included, and 8:00～9:30 comes out as 08:00-09:30.
TEST(TimeWindowText, WritesBackInItsOwnForm) {
    for (const char* text : {"08:00-23:30", "22:00-06:00", "00:00-24:00", "07:05-07:05"}) {
        EXPECT_EQ(parse_time_window(text).window.text(), text);
    }
    EXPECT_EQ(parse_time_window(gbk_from_utf8("8:00～9:30")).window.text(), "08:00-09:30");
}

// contains includes the start and excludes the end: day holds 08:00 but not 23:30, and night,
// which wraps, holds 22:00 through 05:59:59. An end of 24:00 reaches 23:59:59, and equal bounds
// hold every time.
TEST(TimeWindow, WhichTimesAreInside) {
    const TimeWindow day{8 * 60, 23 * 60 + 30};
    const TimeWindow night{22 * 60, 6 * 60};
    const TimeWindow all_day{7 * 60, 7 * 60};
    const TimeWindow to_midnight{20 * 60, 24 * 60};
    const struct {
        int hour;
        int minute;
        int second;
        bool in_day, in_night, in_to_midnight;
    } cases[] = {
        {0, 0, 0, false, true, false},   {5, 59, 59, false, true, false},
        {6, 0, 0, false, false, false},  {7, 59, 59, false, false, false},
        {8, 0, 0, true, false, false},   {12, 0, 0, true, false, false},
        {19, 59, 0, true, false, false}, {20, 0, 0, true, false, true},
        {21, 59, 59, true, false, true}, {22, 0, 0, true, true, true},
        {23, 29, 59, true, true, true},  {23, 30, 0, false, true, true},
        {23, 59, 59, false, true, true},
    };
    for (const auto& c : cases) {
        const DateTime t = at(2026, 3, 15, c.hour, c.minute, c.second);
        SCOPED_TRACE(show(t));
        EXPECT_EQ(day.contains(t), c.in_day);
        EXPECT_EQ(night.contains(t), c.in_night);
        EXPECT_EQ(to_midnight.contains(t), c.in_to_midnight);
        EXPECT_TRUE(all_day.contains(t));
    }
    // whole_day is true for equal bounds and for 00:00-24:00, but not for a window that merely
    // wraps.
    EXPECT_TRUE(all_day.whole_day());
    EXPECT_TRUE((TimeWindow{0, 24 * 60}).whole_day());
    EXPECT_FALSE(night.whole_day());
}

// next_opening gives now itself when now is inside, and otherwise the next start; next_closing
// gives the end of that opening. For example, day at 23:30 is already outside, so it opens at
// 03-16 08:00 and closes at 03-16 23:30. A 24:00 end closes at 00:00 of the next day.
TEST(TimeWindow, NextOpeningAndClosing) {
    const TimeWindow day{8 * 60, 23 * 60 + 30};
    const TimeWindow night{22 * 60, 6 * 60};
    const TimeWindow to_midnight{20 * 60, 24 * 60};
    const struct {
        const char* name;
        TimeWindow window;
        DateTime now;
        DateTime opening;
        DateTime closing;
    } cases[] = {
        {"before, same day", day, at(2026, 3, 15, 6, 10, 5), at(2026, 3, 15, 8, 0),
         at(2026, 3, 15, 23, 30)},
        {"inside", day, at(2026, 3, 15, 9, 10, 5), at(2026, 3, 15, 9, 10, 5),
         at(2026, 3, 15, 23, 30)},
        {"just closed", day, at(2026, 3, 15, 23, 30), at(2026, 3, 16, 8, 0),
         at(2026, 3, 16, 23, 30)},
        {"night, evening outside", night, at(2026, 3, 15, 12, 0), at(2026, 3, 15, 22, 0),
         at(2026, 3, 16, 6, 0)},
        {"night, after midnight", night, at(2026, 3, 16, 2, 0), at(2026, 3, 16, 2, 0),
         at(2026, 3, 16, 6, 0)},
        {"night, before midnight", night, at(2026, 3, 15, 23, 0), at(2026, 3, 15, 23, 0),
         at(2026, 3, 16, 6, 0)},
        {"to midnight", to_midnight, at(2026, 3, 15, 21, 0), at(2026, 3, 15, 21, 0),
         at(2026, 3, 16, 0, 0)},
        {"month end", day, at(2026, 4, 30, 23, 45), at(2026, 5, 1, 8, 0), at(2026, 5, 1, 23, 30)},
        {"leap day", day, at(2028, 2, 28, 23, 45), at(2028, 2, 29, 8, 0), at(2028, 2, 29, 23, 30)},
        {"no leap day", day, at(2026, 2, 28, 23, 45), at(2026, 3, 1, 8, 0), at(2026, 3, 1, 23, 30)},
        {"year end", night, at(2026, 12, 31, 6, 30), at(2026, 12, 31, 22, 0), at(2027, 1, 1, 6, 0)},
        {"year end, closing", to_midnight, at(2026, 12, 31, 20, 0), at(2026, 12, 31, 20, 0),
         at(2027, 1, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(show(c.window.next_opening(c.now)), show(c.opening));
        const auto closing = c.window.next_closing(c.now);
        ASSERT_TRUE(closing);
        EXPECT_EQ(show(*closing), show(c.closing));
    }
    // A whole-day window is already open, so next_opening gives now; it never closes, so
    // next_closing is empty.
    const TimeWindow all_day{7 * 60, 7 * 60};
    const DateTime now = at(2026, 3, 15, 3, 0);
    EXPECT_EQ(show(all_day.next_opening(now)), show(now));
    EXPECT_FALSE(all_day.next_closing(now));
}

}  // namespace
}  // namespace korvane
