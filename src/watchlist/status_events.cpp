// Recent events of the status panel.
#include "watchlist/status_events.h"

#include "text/code_page.h"
#include "watchlist/row_states.h"

namespace korvane {

// The newest event goes to the front. With capacity 3, a fourth add drops the oldest; a capacity
// of 0 keeps nothing.
void RecentEvents::add(StatusEvent event) {
    events_.push_front(std::move(event));
    while (events_.size() > capacity_)
        events_.pop_back();
}

// Equal texts report nothing, so a second failure in a row is not reported again. Gone and failed
// are reported whatever the state was before. Valid is reported only on coming back from gone or
// failed.
std::optional<Text> state_change_event(const Text& previous_state, const Text& state) {
    if (previous_state == state) return std::nullopt;
    const RowState before = row_state(previous_state);
    switch (row_state(state)) {
        case RowState::gone:
            return state_gone();
        case RowState::failed:
            return state_failed();
        case RowState::valid:
            if (before == RowState::gone || before == RowState::failed) {
                return gbk("恢复 ") + state_valid();
            }
            return std::nullopt;
        case RowState::unchecked:
        case RowState::other:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace korvane
