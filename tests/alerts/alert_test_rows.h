// Rows, row-check results and a virtual clock shared by the alert tests.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "alerts/alert_clock.h"
#include "monitor/row_check_result.h"
#include "text/code_page.h"

namespace korvane::test {

// 2026-12-12 14:05:00, which is 1797055500 seconds after the epoch in UTC+8.
inline DateTime check_time() {
    return DateTime{2026, 12, 12, 14, 5, 0};
}

// A row whose cells tell the product apart: title "商品<id>", link ".../<id>".
inline WatchEntry watch_row(const std::string& product_id, const Text& state) {
    WatchEntry row;
    auto& c = row.cells;
    c[kColQq] = "12345";
    c[kColTitle] = gbk("商品") + product_id;
    c[kColProductId] = product_id;
    c[kColSalesAtAdd] = "120";
    c[kColSalesNow] = "150";
    c[kColSold] = "30";
    c[kColCouponLink] = "https://coupon.localhost/c?id=" + product_id;
    c[kColCouponTotal] = "1000";
    c[kColClaimedAtAdd] = "200";
    c[kColClaimedNow] = "260";
    c[kColRate] = "50%";
    c[kColState] = state;
    c[kColCheckTime] = text_from_datetime(check_time());
    return row;
}

// A check whose readings give the row's state: gone from the coupon page, 检测失败 from an
// unreadable item page.
inline RowCheckResult check_result(const WatchEntry& row, const Text& previous_state,
                                   int position = 0) {
    RowCheckResult result;
    result.row = position;
    result.entry = row;
    result.previous_state = previous_state;
    result.checked_at = check_time();
    const RowState state = row_state(row.cells[kColState]);
    if (state == RowState::gone) result.coupon = CouponReading::gone;
    if (state == RowState::failed) result.item_failed = true;
    return result;
}

// Time that moves only when the sender waits for a deadline: it jumps there at once, so
// back-off and rate windows pass in no real time and their lengths can be read exactly.
class VirtualClock final : public AlertClock {
  public:
    static constexpr int64_t kEpochAtStart = 1797055500000;

    TimePoint now() override { return TimePoint(std::chrono::milliseconds(elapsed_ms_.load())); }
    int64_t epoch_ms() override { return kEpochAtStart + elapsed_ms_.load(); }
    void wait_until(std::condition_variable&, std::unique_lock<std::mutex>&,
                    TimePoint deadline) override {
        const auto target =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch());
        int64_t now = elapsed_ms_.load();
        while (now < target.count() && !elapsed_ms_.compare_exchange_weak(now, target.count())) {
        }
    }
    int64_t elapsed_ms() const { return elapsed_ms_.load(); }

  private:
    std::atomic<int64_t> elapsed_ms_{0};
};

}  // namespace korvane::test
