// Reads the rows checked in the span, then each one's runs from the last that matter before it.
#include "report/daily_report_reader.h"

#include <system_error>

#include "history/history_reader.h"
#include "text/code_page.h"
#include "watchlist/coupon_transition.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Where a row's runs start to matter to a span from `from`: its last run before the span that
// read the item (the sales the span's units count from), the last that read the coupon (the
// state a change in the span is measured against) and the last of all (it may reach into the
// span), whichever began first. Older runs would make the same report, only slower, on a
// history kept for months.
bool first_run_needed(HistoryReader& reader, const Text& product_id, const Text& coupon_link,
                      int64_t from, int64_t& start) {
    start = from;
    bool item_read = false;
    bool coupon_read = false;
    return reader.row_runs_before(product_id, coupon_link, from, [&](const StoredCheck& run) {
        start = run.checked_at;
        item_read = item_read || !run.item_failed;
        coupon_read = coupon_read ||
                      (!run.coupon_failed &&
                       known_coupon(row_state(gbk_from_utf8(run.state))) != KnownCoupon::unknown);
        return !(item_read && coupon_read);
    });
}

}  // namespace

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
        int64_t start = 0;
        if (!first_run_needed(reader, product_id, coupon_link, span.from_epoch, start) ||
            !reader.row_history_between(product_id, coupon_link, start, span.until_epoch, runs)) {
            out.error = reader.error();
            return out;
        }
        builder.add_row(runs);
    }
    out.report = builder.take();
    return out;
}

}  // namespace korvane
