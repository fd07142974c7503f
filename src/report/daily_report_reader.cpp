// Reads the rows checked in the span, then each one's runs.
#include "report/daily_report_reader.h"

#include <system_error>

#include "history/history_reader.h"

namespace korvane {

DailyReportRead read_daily_report(const std::filesystem::path& history_file,
                                  const ReportSpan& span) {
    DailyReportRead out;
    std::error_code ec;
    if (!std::filesystem::exists(history_file, ec) && !ec) {
        out.report = DailyReportBuilder(span, 0).take();
        return out;
    }
    HistoryReader reader;
    std::vector<std::pair<Text, Text>> rows;
    if (!reader.open(history_file) ||
        !reader.rows_checked_between(span.from_epoch, span.until_epoch, rows)) {
        out.error = reader.error();
        return out;
    }
    DailyReportBuilder builder(span, reader.passes_between(span.from_epoch, span.until_epoch));
    std::vector<HistoryRecord> runs;
    for (const auto& [product_id, coupon_link] : rows) {
        if (!reader.row_history(product_id, coupon_link, runs)) {
            out.error = reader.error();
            return out;
        }
        builder.add_row(runs);
    }
    out.report = builder.take();
    return out;
}

}  // namespace korvane
