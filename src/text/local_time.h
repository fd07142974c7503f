// Local calendar times as seconds since the epoch and as ISO 8601 text with the local offset,
// for records and messages that leave the program (history, pushes, exports).
#pragma once

#include <cstdint>
#include <string>

#include "text/text.h"

namespace korvane {

// Seconds since 1970-01-01 UTC of a local calendar time. A time that a daylight-saving change
// skips or repeats takes whatever the C library chooses.
int64_t epoch_from_local(const DateTime& when);
// The calendar day `days` after `local`'s (before it when negative), time of day unchanged.
DateTime days_after(DateTime local, int days);
// The system clock's seconds since the epoch.
int64_t epoch_now();
DateTime local_from_epoch(int64_t seconds);

// "2026-12-12T14:05:00+08:00": ASCII, so it is the same in GBK and UTF-8.
std::string iso8601_local(const DateTime& when);
std::string iso8601_from_epoch(int64_t seconds);

// iso8601_local for many times in a row (a table's check times): the offset of each local
// hour is worked out once, since asking the C library costs a look at the time zone file
// per call. A cache serves one thread.
class Iso8601Cache {
  public:
    std::string local(const DateTime& when);

  private:
    int64_t hour_ = -1;
    long offset_ = 0;
};

}  // namespace korvane
