// The daily report's figures from the check history.
#include "report/daily_report_builder.h"

#include <algorithm>

#include "history/coupon_changes.h"
#include "probes/derived_values.h"
#include "text/local_time.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// Keeps the date and drops the time of day, so every span starts and ends at local 00:00:00.
DateTime midnight(const DateTime& day) {
    return {day.year, day.month, day.day, 0, 0, 0};
}

ReportRow row_of(const HistoryRecord& r) {
    ReportRow row;
    row.title = r.title;
    row.product_id = r.product_id;
    row.coupon_link = r.coupon_link;
    row.at = local_from_epoch(r.checked_at);
    return row;
}

// Rows named up to the limit and counted beyond it.
void keep_listed(std::vector<ReportRow>& rows, size_t& more) {
    // Rows past kReportListLimit are counted in `more` and cut off; at or under the limit `more`
    // is 0 and nothing is cut.
    more = rows.size() > kReportListLimit ? rows.size() - kReportListLimit : 0;
    if (more > 0) rows.resize(kReportListLimit);
}

void keep_listed_by_time(std::vector<ReportRow>& rows, size_t& more) {
    // The sort is stable, so rows with the same time keep the order they were added in: the order
    // of add_row calls, then of changes within a row.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.at < b.at; });
    keep_listed(rows, more);
}

}  // namespace

ReportSpan report_span_of_day(const DateTime& day) {
    ReportSpan span;
    span.from = midnight(day);
    // The end is the next day's midnight and is exclusive, so a check made exactly at midnight
    // falls in the next day's span.
    span.until = midnight(days_after(day, 1));
    span.from_epoch = epoch_from_local(span.from);
    span.until_epoch = epoch_from_local(span.until);
    return span;
}

ReportSpan report_span_until(const DateTime& day, const DateTime& until) {
    ReportSpan span = report_span_of_day(day);
    const int64_t end = epoch_from_local(until);
    // Only an `until` earlier than the day's end shortens the span; a later one leaves the whole
    // day.
    if (end < span.until_epoch) {
        span.until = until;
        // An `until` before the day's midnight gives an empty span (until_epoch equal to
        // from_epoch) rather than one that ends before it starts.
        span.until_epoch = std::max(end, span.from_epoch);
    }
    return span;
}

DailyReportBuilder::DailyReportBuilder(const ReportSpan& span, int64_t passes) : span_(span) {
    report_.from = span.from;
    report_.until = span.until;
    report_.passes = passes;
}

// One pass over the runs, oldest first, finds the run that fixes the row's end state, the sales
// readings that bound units sold, and whether every run reaching into the span failed; coupon
// changes, sales and failures are then added from those.
void DailyReportBuilder::add_row(const std::vector<HistoryRecord>& runs) {
    const int64_t from = span_.from_epoch;
    const int64_t until = span_.until_epoch;
    // A run stands for its checks from its first to its last.
    const auto in_span = [&](const HistoryRecord& r) {
        // A run started before the span still counts when its last check reaches into it; a run
        // started at or after `until` never counts.
        return r.checked_at < until && r.last_at() >= from;
    };
    const HistoryRecord* last = nullptr;      // the last run started before the end
    const HistoryRecord* before = nullptr;    // the last sales reading started before the span
    const HistoryRecord* first_in = nullptr;  // the first sales reading started in it
    const HistoryRecord* last_in = nullptr;   // the last sales reading started before the end
    bool checked = false;
    bool all_failed = true;
    for (const HistoryRecord& r : runs) {
        // The runs are oldest first, so the first one at or after the end means none of the rest
        // can be before it.
        if (r.checked_at >= until) break;
        last = &r;
        if (in_span(r)) {
            checked = true;
            all_failed = all_failed && row_state(r.state) == RowState::failed;
        }
        // A run whose item read failed has no sales reading, so it can be neither the start nor
        // the end of units sold.
        if (r.item_failed) continue;
        if (r.checked_at < from) {
            before = &r;
        } else if (first_in == nullptr) {
            first_in = &r;
        }
        last_in = &r;
    }
    // A row with no run reaching into the span adds nothing at all, not even to the row count.
    if (!checked || last == nullptr) return;

    ++report_.rows;
    // The end state is that of the last run started before the end, even when that run began
    // before the span.
    switch (row_state(last->state)) {
        case RowState::valid:
            ++report_.valid;
            break;
        case RowState::gone:
            ++report_.gone;
            break;
        case RowState::failed:
            ++report_.failed;
            break;
        case RowState::other:
        case RowState::unchecked:
            ++report_.other;
            break;
    }
    // Named as the row last read before the end.
    const ReportRow named = row_of(*last);
    // Changes are worked out over all the runs, including those before the span, so a change is
    // measured against the last state known before it; only changes checked within the span are
    // listed.
    for (const CouponChange& change : coupon_changes(runs)) {
        if (change.checked_at < from || change.checked_at >= until) continue;
        ReportRow row = named;
        row.at = local_from_epoch(change.checked_at);
        (change.gone ? report_.gone_rows : report_.back_rows).push_back(std::move(row));
    }
    // Sales count from the last reading before the span when there is one, else from the first
    // reading in it. For example, a reading of 100 before the span and 130 last in it are passed
    // as units_sold(130, 100).
    const HistoryRecord* start = before != nullptr ? before : first_in;
    // A single reading (start and end the same run) gives nothing to compare, so the row is not
    // listed as a seller.
    if (start != nullptr && last_in != nullptr && last_in != start) {
        const int64_t sold = units_sold(last_in->sales_now, start->sales_now);
        if (sold > 0) {
            ReportRow row = named;
            row.sold = sold;
            sellers_.push_back(std::move(row));
        }
    }
    if (all_failed) report_.failed_rows.push_back(named);
}

DailyReport DailyReportBuilder::take() {
    keep_listed_by_time(report_.gone_rows, report_.more_gone);
    keep_listed_by_time(report_.back_rows, report_.more_back);
    keep_listed(report_.failed_rows, report_.more_failed);
    // Highest units first; ties keep the order of addition. Rows beyond kReportTopSellers are
    // dropped without being counted.
    std::stable_sort(sellers_.begin(), sellers_.end(),
                     [](const ReportRow& a, const ReportRow& b) { return a.sold > b.sold; });
    if (sellers_.size() > kReportTopSellers) sellers_.resize(kReportTopSellers);
    report_.top_sellers = std::move(sellers_);
    // A moved-from vector is only valid with unspecified contents; clearing it leaves sellers_
    // empty.
    sellers_.clear();
    return std::move(report_);
}

}  // namespace korvane
