// What a stretch of a day came to, worked out from the check history of each row: its state
// at the end, coupons that ran out or came back, units sold, and rows whose checks all failed.
#pragma once

#include <cstdint>
#include <vector>

#include "alerts/daily_report.h"
#include "history/history_record.h"

namespace korvane {

struct ReportSpan {
    DateTime from;   // local, inclusive
    DateTime until;  // local, exclusive
    int64_t from_epoch = 0;
    int64_t until_epoch = 0;
};

// The whole of `day` (its date; the time of day is ignored), or of it up to `until` when
// that comes earlier.
ReportSpan report_span_of_day(const DateTime& day);
ReportSpan report_span_until(const DateTime& day, const DateTime& until);

// Collects rows one at a time, so a caller reading the history holds one row's runs at once.
class DailyReportBuilder {
  public:
    DailyReportBuilder(const ReportSpan& span, int64_t passes);
    // The runs of one row, oldest first (history_reader's row_history): every one, or those
    // from the last before the span that read the item, the last that read the coupon and the
    // last of all, whichever began first. A row with no check in the span leaves no trace.
    void add_row(const std::vector<HistoryRecord>& runs);
    DailyReport take();

  private:
    ReportSpan span_;
    DailyReport report_;
    std::vector<ReportRow> sellers_;
};

}  // namespace korvane
