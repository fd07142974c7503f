// The alerts a row check can raise and what each one carries about its row.
#pragma once

#include <memory>
#include <string_view>

#include "alerts/daily_report.h"
#include "monitor/row_check_result.h"
#include "text/text.h"
#include "watchlist/row_states.h"
#include "watchlist/watch_table.h"

namespace korvane {

enum class AlertKind {
    coupon_gone,   // the coupon ran out or was removed
    coupon_back,   // a coupon that was gone is valid again
    check_failed,  // the row's pages stayed unreadable for several passes in a row
    // Of a marketplace host, not a row: it has throttled the program for longer than
    // 失败次数 passes take, and later its throttling is over.
    throttled,
    throttle_over,
    // The coupons left fell to the share of 券总数量 set by 余券提醒.
    coupon_low,
    // 现在销量 rose by at least 销量激增 units since the row's reading before.
    sales_surge,
    // The day's report (AlertEvent::report), for the channels that take it (推送日报).
    daily_report,
};

// The kinds of a host rather than a row: no product, no figures.
inline bool host_alert(AlertKind kind) {
    return kind == AlertKind::throttled || kind == AlertKind::throttle_over;
}
// Of no row: a host alert or the daily report.
inline bool row_alert(AlertKind kind) {
    return !host_alert(kind) && kind != AlertKind::daily_report;
}

// "coupon_gone", "coupon_back", "check_failed", "throttled", "throttle_over", "coupon_low",
// "sales_surge", "daily_report": the names pushed to HTTP endpoints.
std::string_view alert_kind_name(AlertKind kind);

// The row as its check left it; the cells are system text, as in the table.
struct AlertEvent {
    AlertKind kind = AlertKind::coupon_gone;
    Text title;             // column 2
    Text product_id;        // column 3
    Text sales_at_add;      // column 4
    Text sales_now;         // column 5
    Text sold;              // column 6
    Text coupon_link;       // column 7
    Text coupon_total;      // column 8
    Text claimed_at_add;    // column 9
    Text claimed_now;       // column 10
    Text rate;              // column 11
    Text state;             // column 12
    DateTime checked_at;    // the time written into column 13
    int failed_checks = 0;  // for check_failed: the failed checks in a row so far
    Text sales_before;      // for sales_surge: column 5 before the check
    // False: the check could not read these figures, and the cells hold an earlier reading
    // (sales: sales_now and sold; claimed: claimed_now and rate).
    bool sales_read = true;
    bool claimed_read = true;
    // Host alerts: the host ("name:port"), how long its throttling has lasted, and for
    // `throttled` how long until it is asked again.
    std::string host;
    int lasted_s = 0;
    int wait_s = 0;
    // daily_report: the report; shared, as an event is copied on its way.
    std::shared_ptr<const DailyReport> report;
};

AlertEvent alert_event_from_row(AlertKind kind, const WatchEntry& entry,
                                const DateTime& checked_at);
// The event of a check: the row as the check left it, and which figures it read.
AlertEvent alert_event_from_check(AlertKind kind, const RowCheckResult& check);
// A host alert; the title is the host.
AlertEvent daily_report_event(DailyReport report, const DateTime& at);
AlertEvent host_alert_event(AlertKind kind, const std::string& host, int lasted_s, int wait_s,
                            const DateTime& at);

}  // namespace korvane
