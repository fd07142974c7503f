// The daily report's timing.
#include "report/daily_report_schedule.h"

#include "text/local_time.h"

namespace korvane {
namespace {

// Minutes after local midnight.
constexpr int kNoon = 12 * 60;

// The minute of day splits into hour and minute: 510 gives 08:30.
int64_t report_time_on(const DateTime& day, int minute_of_day) {
    return epoch_from_local(
        {day.year, day.month, day.day, minute_of_day / 60, minute_of_day % 60, 0});
}

// The latest report time at or before `now`: today's, or yesterday's before today's comes.
int64_t latest_time_at_or_before(int64_t now, int minute_of_day) {
    const DateTime today = local_from_epoch(now);
    const int64_t at = report_time_on(today, minute_of_day);
    if (at <= now) return at;
    // Today's report time is still ahead of `now`, so the latest one that has passed is
    // yesterday's.
    return report_time_on(days_after(today, -1), minute_of_day);
}

}  // namespace

ReportSpan scheduled_report_span(const DateTime& at, int minute_of_day) {
    // A report time of 09:00 on the 5th reports the whole 4th; one of 20:00 on the 5th covers the
    // 5th from 00:00 to 20:00.
    if (minute_of_day < kNoon) return report_span_of_day(days_after(at, -1));
    return report_span_until(
        at, {at.year, at.month, at.day, minute_of_day / 60, minute_of_day % 60, 0});
}

std::optional<ReportSpan> DailyReportSchedule::due(int64_t now, std::optional<int> minute_of_day) {
    const int64_t last = last_;
    // last_ only moves forward, so a clock set back cannot make an already passed report time due
    // again.
    if (now > last_) last_ = now;
    if (!minute_of_day) return std::nullopt;
    const int64_t at = latest_time_at_or_before(now, *minute_of_day);
    // A time not after the previous call (or the start) was already handled or skipped; one more
    // than kReportGrace ago is too late to report.
    if (at <= last || now - at > kReportGrace) return std::nullopt;
    return scheduled_report_span(local_from_epoch(at), *minute_of_day);
}

int64_t DailyReportSchedule::next_time(int64_t now, std::optional<int> minute_of_day) {
    if (!minute_of_day) return 0;
    const DateTime today = local_from_epoch(now);
    const int64_t at = report_time_on(today, *minute_of_day);
    // Strictly after `now`: at exactly the report time, the next one is tomorrow's.
    if (at > now) return at;
    return report_time_on(days_after(today, 1), *minute_of_day);
}

}  // namespace korvane
