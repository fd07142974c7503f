// The watch table as the console's API gives it: a row's key (its product ID and coupon link,
// URL-safe), a row as a JSON object, and the list of rows searched, filtered and sorted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "watchlist/row_filter.h"
#include "watchlist/row_key.h"
#include "watchlist/watch_table.h"

namespace korvane {

// base64url (no padding) of "<product ID>\n<coupon link>" in UTF-8; decoding gives back the
// GBK key, or nullopt for text that is not such a key.
std::string console_row_key(const RowKey& key);
std::optional<RowKey> parse_console_row_key(std::string_view text);

// One row as the API's JSON object: the keys of the command line's JSON rows ("row",
// "title", "product_id", "coupon_link", "sales_at_add", "sales_now", "sold",
// "claimed_at_add", "claimed_now", "rate", "state", "checked_at") and "key", "qq",
// "product_link", "coupon_total", "state_kind" (valid, gone, failed, unchecked) and "stale"
// (the figures the last check could not read). `position` counts from 1.
struct ConsoleRow {
    int position = 0;
    WatchEntry entry;
    StaleFigures stale;
};
void append_row_json(std::string& out, const ConsoleRow& row);
std::string row_json(const ConsoleRow& row);
// What a check wrote into a row, for the live page: "key", "row", "sales_now", "sold",
// "claimed_now", "rate", "state", "state_kind", "stale" and "checked_at" (a check changes no
// other cell), so that a fast pass costs each listener half the bytes.
std::string checked_row_json(const ConsoleRow& row);

// Every row of the table with its stale marks, in one step of the table.
std::vector<ConsoleRow> snapshot_rows(WatchTable& table);

// The query of GET /api/rows. Sort keys are the row object's keys; anything else is refused.
struct RowQuery {
    std::string q;  // UTF-8 search words
    StateFilter state = StateFilter::all;
    int sort_column = -1;  // -1: the table's order
    bool descending = false;
};
// Nullopt with `error` set (UTF-8) for a state, sort or order the API does not know.
std::optional<RowQuery> parse_row_query(const std::optional<std::string>& q,
                                        const std::optional<std::string>& state,
                                        const std::optional<std::string>& sort,
                                        const std::optional<std::string>& order,
                                        std::string& error);
// The rows the query selects, in its order, as one JSON array.
std::string rows_list_json(const std::vector<ConsoleRow>& rows, const RowQuery& query);

// The state_kind word of a state cell.
const char* state_kind(std::string_view state_cell);

// The index of the first row with this key, or -1; call inside one step of the table.
int find_row(const WatchTable& table, const RowKey& key);

}  // namespace korvane
