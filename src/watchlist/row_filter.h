// Which rows the watch table's view shows: rows whose title, product ID, QQ or coupon link
// hold every word of the search text (ASCII letters in any case, whole characters only),
// and whose state is the one chosen ("未检测" also takes a state an old file may hold).
#pragma once

#include <string_view>
#include <vector>

#include "text/text.h"
#include "watchlist/watch_table.h"

namespace korvane {

enum class StateFilter { all, valid, gone, failed, unchecked };

struct RowFilter {
    std::vector<Text> words;  // GBK, ASCII letters in lower case
    StateFilter state = StateFilter::all;
    bool active() const { return !words.empty() || state != StateFilter::all; }
};

// The words of `query` (GBK), split at ASCII and full-width spaces.
RowFilter make_row_filter(const Text& query, StateFilter state);

bool row_matches(const RowFilter& filter, const WatchTable::CellViews& cells);

// True when `word` (GBK, ASCII letters in lower case) occurs in `text` starting on a
// character, ASCII letters compared without case.
bool text_holds(std::string_view text, std::string_view word);

}  // namespace korvane
