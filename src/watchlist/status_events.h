// The status panel's last few events, newest first: a coupon that ran out, a coupon valid
// again, a row whose check failed, a save that failed. Each names its row by product ID and
// coupon link (rows have no other identity), so a click can find the row wherever it is now.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "text/text.h"
#include "watchlist/row_key.h"

namespace korvane {

struct StatusEvent {
    DateTime time;
    Text title;  // the product's title (empty for an event of no row)
    Text text;
    RowKey row;
};

class RecentEvents {
  public:
    explicit RecentEvents(size_t capacity) : capacity_(capacity) {}
    // Adds to the front; the oldest goes once there are more than the capacity.
    void add(StatusEvent event);
    const std::deque<StatusEvent>& events() const { return events_; }

  private:
    size_t capacity_;
    std::deque<StatusEvent> events_;
};

// The event a row check's change of state makes: the coupon ran out ("优惠券不存在,或领光"),
// is valid again after it had gone or a check had failed ("恢复 状态正常"), or the check failed
// ("检测失败"). Nullopt when the state stayed or the change is nothing to report (a first
// check that finds the coupon valid).
std::optional<Text> state_change_event(const Text& previous_state, const Text& state);

}  // namespace korvane
