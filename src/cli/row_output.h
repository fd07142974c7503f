// The rows a check printed by --check-once: as JSON, or as aligned columns for reading.
// (The CSV form is the table export's, table_csv.)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "watchlist/watch_table.h"

namespace korvane {

struct CheckedRow {
    WatchEntry entry;                    // the row's cells after the run (GBK)
    std::optional<DateTime> checked_at;  // when this run checked it; empty when it did not
};

// One array of objects, one object a line: "row" (1-based position, a number), then
// "title", "product_id", "coupon_link", "sales_at_add", "sales_now", "sold",
// "claimed_at_add", "claimed_now", "rate", "state" (the cells in UTF-8) and "checked_at"
// (ISO 8601 with the local offset; "" for a row this run did not check).
std::string rows_json(const std::vector<CheckedRow>& rows);

// A header line and one line a row in columns aligned for a terminal (a Chinese character
// takes two places), UTF-8; long titles are cut, control characters in cells are shown as
// escapes ("\x1b").
std::string rows_table(const std::vector<CheckedRow>& rows);

}  // namespace korvane
