// The daily report: what a day of checking came to, and its texts for the channels (plain
// text, markdown, and the JSON of the generic endpoint).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text.h"

namespace korvane {

// The report names at most this many rows in each list but the top sellers'.
constexpr size_t kReportListLimit = 20;
constexpr size_t kReportTopSellers = 10;

struct ReportRow {
    Text title;
    Text product_id;
    Text coupon_link;
    DateTime at;       // gone and back: the check that saw it
    int64_t sold = 0;  // top sellers: units sold in the stretch
};

struct DailyReport {
    DateTime from;        // the stretch covered, local time: from (inclusive) ...
    DateTime until;       // ... until (exclusive); a whole day ends at the next day's 00:00
    int64_t passes = -1;  // passes ended in it; -1: the history does not count them
    int rows = 0;         // rows checked in it
    int valid = 0;        // of those, their state at its end
    int gone = 0;
    int failed = 0;
    int other = 0;
    std::vector<ReportRow> gone_rows;  // coupons that ran out in it, by time
    std::vector<ReportRow> back_rows;  // coupons that came back in it, by time
    std::vector<ReportRow> top_sellers;
    std::vector<ReportRow> failed_rows;  // every check of the row in it failed
    // Rows beyond kReportListLimit, per list, counted but not named.
    size_t more_gone = 0;
    size_t more_back = 0;
    size_t more_failed = 0;

    bool operator==(const DailyReport&) const = default;
};

// "每日报告 2026-12-13".
Text daily_report_title(const DailyReport& report);
// The report as plain lines (system text).
Text daily_report_text(const DailyReport& report);
// The same in markdown (UTF-8): titles link to the product pages.
std::string daily_report_markdown(const DailyReport& report);
// {"event": "daily_report", "date": "2026-12-13", "from": ..., "until": ..., "text": ...,
// "passes": ..., "rows": ..., "states": {...}, "gone": [...], "back": [...],
// "top_sellers": [...], "failed": [...]}.
std::string daily_report_json(const DailyReport& report);

}  // namespace korvane
