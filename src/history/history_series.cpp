// The chart's figures from a row's checks.
#include "history/history_series.h"

#include "watchlist/row_states.h"

namespace korvane {

std::optional<double> figure_of(const Text& cell) {
    const Text t = text_trim(cell);
    if (t.empty() || t[0] < '0' || t[0] > '9') return std::nullopt;
    return text_to_number(t);
}

HistorySeries history_series(const std::vector<HistoryRecord>& records) {
    HistorySeries out;
    out.sales.reserve(records.size());
    out.claimed.reserve(records.size());
    for (const HistoryRecord& r : records) {
        const RowState state = row_state(r.state);
        // 检测失败 without a page named: neither figure can be trusted.
        const bool unknown_failure =
            state == RowState::failed && !r.item_failed && !r.coupon_failed;
        if (!r.item_failed && !unknown_failure) {
            if (const auto v = figure_of(r.sales_now)) out.sales.push_back({r.checked_at, *v});
        }
        if (!r.coupon_failed && !unknown_failure && state != RowState::gone) {
            if (const auto v = figure_of(r.claimed_now)) out.claimed.push_back({r.checked_at, *v});
        }
    }
    out.changes = coupon_changes(records);
    return out;
}

}  // namespace korvane
