// When the daily report is due: once a day at 日报时间, and only while the program runs. A
// time set before noon reports the day before, whole; a later one the day so far. A report
// time that passed while the program was not running (or the machine slept for longer than
// kReportGrace) is not made up for later.
#pragma once

#include <cstdint>
#include <optional>

#include "report/daily_report_builder.h"
#include "text/text.h"

namespace korvane {

constexpr int64_t kReportGrace = 60 * 60;  // seconds

// The span a report made at `at` (local) covers, for a report time of `minute_of_day`.
ReportSpan scheduled_report_span(const DateTime& at, int minute_of_day);

class DailyReportSchedule {
  public:
    // Report times up to `started` (epoch seconds) are never due.
    explicit DailyReportSchedule(int64_t started) : last_(started) {}

    // The span to report when a report time came after the last call (or the start) and at
    // most kReportGrace before `now`; each report time is due once. `minute_of_day` empty:
    // no report.
    std::optional<ReportSpan> due(int64_t now, std::optional<int> minute_of_day);
    // The epoch second of the next report time after `now`; 0 without one.
    static int64_t next_time(int64_t now, std::optional<int> minute_of_day);

  private:
    int64_t last_;
};

}  // namespace korvane
