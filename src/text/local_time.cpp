#include "text/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvane {
namespace {

std::tm to_tm(const DateTime& when) {
    std::tm t{};
    t.tm_year = when.year - 1900;
    t.tm_mon = when.month - 1;
    t.tm_mday = when.day;
    t.tm_hour = when.hour;
    t.tm_min = when.minute;
    t.tm_sec = when.second;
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
    return static_cast<long>(seconds - static_cast<int64_t>(std::mktime(&utc)));
#else
    return local_tm(seconds).tm_gmtoff;
#endif
}

}  // namespace

int64_t epoch_from_local(const DateTime& when) {
    std::tm t = to_tm(when);
    return static_cast<int64_t>(std::mktime(&t));
}

DateTime local_from_epoch(int64_t seconds) {
    const std::tm t = local_tm(seconds);
    return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string iso8601_from_epoch(int64_t seconds) {
    const std::tm t = local_tm(seconds);
    const long offset = utc_offset(seconds);
    const long minutes = std::labs(offset) / 60;
    char out[128];  // room for any int, so the compiler sees no truncation
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, offset < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    return out;
}

std::string iso8601_local(const DateTime& when) {
    return iso8601_from_epoch(epoch_from_local(when));
}

}  // namespace korvane
