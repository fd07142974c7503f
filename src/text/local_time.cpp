// Local calendar times, epoch seconds and their ISO 8601 text.
#include "text/local_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvane {
namespace {

// The fields are copied as they are. The month and year bases of struct tm are applied here, and
// mktime normalizes any out-of-range values later.
std::tm to_tm(const DateTime& when) {
    std::tm t{};
    t.tm_year = when.year - 1900;
    t.tm_mon = when.month - 1;
    t.tm_mday = when.day;
    t.tm_hour = when.hour;
    t.tm_min = when.minute;
    t.tm_sec = when.second;
    // -1 lets mktime work out whether daylight saving applies, instead of taking it from the
    // caller.
    t.tm_isdst = -1;
    return t;
}

std::tm local_tm(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

// Seconds east of UTC at that moment.
long utc_offset(int64_t seconds) {
#ifdef _WIN32
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_s(&utc, &t);
    utc.tm_isdst = -1;
    // mktime reads the UTC fields as local time, so the gap between them is the offset: at UTC+8
    // the result is 28800 seconds earlier, giving +28800.
    return static_cast<long>(seconds - static_cast<int64_t>(std::mktime(&utc)));
#else
    return local_tm(seconds).tm_gmtoff;
#endif
}

}  // namespace

DateTime days_after(DateTime local, int days) {
    using namespace std::chrono;
    const year_month_day date{year{local.year}, month{static_cast<unsigned>(local.month)},
                              day{static_cast<unsigned>(local.day)}};
    // Going through sys_days carries over month and year ends, so 2026-12-31 plus 1 gives
    // 2027-01-01.
    const year_month_day moved{sys_days(date) + std::chrono::days(days)};
    local.year = static_cast<int>(moved.year());
    local.month = static_cast<int>(static_cast<unsigned>(moved.month()));
    local.day = static_cast<int>(static_cast<unsigned>(moved.day()));
    return local;
}

int64_t epoch_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t epoch_from_local(const DateTime& when) {
    std::tm t = to_tm(when);
    return static_cast<int64_t>(std::mktime(&t));
}

DateTime local_from_epoch(int64_t seconds) {
    const std::tm t = local_tm(seconds);
    return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Written by hand: this runs once per row of a table sent to a browser.
std::string iso8601_text(const DateTime& t, long offset) {
    char out[48];
    char* write = out;
    // Writes the absolute value, zero-padded to `width` digits. The caller writes any sign.
    const auto digits = [&write](long value, int width) {
        char reversed[24];
        int n = 0;
        value = std::labs(value);
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 20);
        for (int pad = n; pad < width; ++pad)
            *write++ = '0';
        while (n > 0)
            *write++ = reversed[--n];
    };
    if (t.year < 0) *write++ = '-';
    digits(t.year, 4);
    *write++ = '-';
    digits(t.month, 2);
    *write++ = '-';
    digits(t.day, 2);
    *write++ = 'T';
    digits(t.hour, 2);
    *write++ = ':';
    digits(t.minute, 2);
    *write++ = ':';
    digits(t.second, 2);
    *write++ = offset < 0 ? '-' : '+';
    // The offset is cut to whole minutes: 19800 seconds gives 330 minutes, written as +05:30, and
    // -18000 gives -05:00.
    const long minutes = std::labs(offset) / 60;
    digits(minutes / 60, 2);
    *write++ = ':';
    digits(minutes % 60, 2);
    return std::string(out, write);
}

std::string iso8601_from_epoch(int64_t seconds) {
    return iso8601_text(local_from_epoch(seconds), utc_offset(seconds));
}

std::string Iso8601Cache::local(const DateTime& when) {
    // A key for the local hour: 2026-12-12 14:xx gives 2026121214. The initial hour_ of -1 matches
    // no key, so the first call always looks the offset up.
    const int64_t hour =
        ((static_cast<int64_t>(when.year) * 100 + when.month) * 100 + when.day) * 100 + when.hour;
    // Offsets change on whole hours where they change at all; in the one hour a change repeats,
    // every time of that hour takes the offset of the first one asked for.
    if (hour != hour_) {
        offset_ = utc_offset(epoch_from_local(when));
        hour_ = hour;
    }
    return iso8601_text(when, offset_);
}

std::string iso8601_local(const DateTime& when) {
    // Round-trips through epoch seconds, so the C library settles both the fields and the offset,
    // with a time zone lookup on every call.
    return iso8601_from_epoch(epoch_from_local(when));
}

}  // namespace korvane
