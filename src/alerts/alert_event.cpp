// Names of the alert kinds, the state texts, and events built from a row's cells.
#include "alerts/alert_event.h"

#include "text/code_page.h"

namespace korvane {

// Every enumerator has its case. The return after the switch only serves a value outside the
// enumeration, which falls back to the first name.
std::string_view alert_kind_name(AlertKind kind) {
    switch (kind) {
        case AlertKind::coupon_gone:
            return "coupon_gone";
        case AlertKind::coupon_back:
            return "coupon_back";
        case AlertKind::check_failed:
            return "check_failed";
        case AlertKind::throttled:
            return "throttled";
        case AlertKind::throttle_over:
            return "throttle_over";
        case AlertKind::coupon_low:
            return "coupon_low";
        case AlertKind::sales_surge:
            return "sales_surge";
        case AlertKind::daily_report:
            return "daily_report";
    }
    return "coupon_gone";
}

// The report is moved into a shared, immutable block, so copies of the event on their way through
// the queue share one report. The title comes from the report.
AlertEvent daily_report_event(DailyReport report, const DateTime& at) {
    AlertEvent event;
    event.kind = AlertKind::daily_report;
    event.title = daily_report_title(report);
    event.checked_at = at;
    event.report = std::make_shared<const DailyReport>(std::move(report));
    return event;
}

// The host is both the title and the host field, so texts built from the title name it. No product
// cells are set.
AlertEvent host_alert_event(AlertKind kind, const std::string& host, int lasted_s, int wait_s,
                            const DateTime& at) {
    AlertEvent event;
    event.kind = kind;
    event.title = host;
    event.checked_at = at;
    event.host = host;
    event.lasted_s = lasted_s;
    event.wait_s = wait_s;
    return event;
}

AlertEvent alert_event_from_row(AlertKind kind, const WatchEntry& entry,
                                const DateTime& checked_at) {
    // Each cell is copied as the row holds it, still system text. No figure is parsed here.
    const auto& c = entry.cells;
    AlertEvent event;
    event.kind = kind;
    event.title = c[kColTitle];
    event.product_id = c[kColProductId];
    event.sales_at_add = c[kColSalesAtAdd];
    event.sales_now = c[kColSalesNow];
    event.sold = c[kColSold];
    event.coupon_link = c[kColCouponLink];
    event.coupon_total = c[kColCouponTotal];
    event.claimed_at_add = c[kColClaimedAtAdd];
    event.claimed_now = c[kColClaimedNow];
    event.rate = c[kColRate];
    event.state = c[kColState];
    event.checked_at = checked_at;
    return event;
}

AlertEvent alert_event_from_check(AlertKind kind, const RowCheckResult& check) {
    // The cells are the row after the check. The two flags then say whether the check really read
    // these figures or the cells still hold an earlier reading.
    AlertEvent event = alert_event_from_row(kind, check.entry, check.checked_at);
    event.sales_read = check.sales_read();
    event.claimed_read = check.claimed_read();
    return event;
}

}  // namespace korvane
