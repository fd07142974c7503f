// Rows of the watch table for the console: keys, JSON objects, the searched and sorted list.
#include "console/console_rows.h"

#include <algorithm>
#include <array>

#include "alerts/json_text.h"
#include "probes/endpoints.h"
#include "text/base64url.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/row_order.h"
#include "watchlist/row_states.h"

namespace korvane {
namespace {

// One cell of the row object: its JSON key, the text that opens its member, and the table column
// it comes from.
struct RowField {
    const char* key;
    // Kept whole so the object is written with one append per member, without assembling the key
    // each time.
    const char* member;  // the key as it opens its member after the one before: `,"key":`
    int column;
};
// Literal concatenation builds both texts at compile time: KM_ROW_FIELD("sold", kColSold) gives
// {"sold", ",\"sold\":", kColSold}.
#define KM_ROW_FIELD(name, column) \
    { name, ",\"" name "\":", column }
// The row object's cells, in the order the command line's JSON has them, then the rest.
constexpr std::array<RowField, 12> kCellFields{{
    KM_ROW_FIELD("title", kColTitle),
    KM_ROW_FIELD("product_id", kColProductId),
    KM_ROW_FIELD("coupon_link", kColCouponLink),
    KM_ROW_FIELD("sales_at_add", kColSalesAtAdd),
    KM_ROW_FIELD("sales_now", kColSalesNow),
    KM_ROW_FIELD("sold", kColSold),
    KM_ROW_FIELD("claimed_at_add", kColClaimedAtAdd),
    KM_ROW_FIELD("claimed_now", kColClaimedNow),
    KM_ROW_FIELD("rate", kColRate),
    KM_ROW_FIELD("state", kColState),
    KM_ROW_FIELD("qq", kColQq),
    KM_ROW_FIELD("coupon_total", kColCouponTotal),
}};
#undef KM_ROW_FIELD

// A GBK cell as a JSON string: most cells are ASCII, the same in both, and need no copy.
void append_gbk_json(std::string& out, std::string_view gbk_text) {
    // Any byte of 0x80 or above means GBK text that differs from UTF-8, so the whole cell is
    // converted; pure ASCII is escaped as it is.
    for (const char c : gbk_text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            append_json_string(out, utf8_from_gbk(gbk_text));
            return;
        }
    }
    append_json_string(out, gbk_text);
}

// The check time cell ("2026年12月13日9时5分") as ISO 8601 with the local offset.
std::string checked_at_iso(std::string_view cell) {
    // cell_time packs the time as digits YYYYMMDDhhmmss, and two digits are peeled off per unit:
    // the example cell gives 20261213090500, so second 0, minute 5, hour 9, day 13, month 12, year
    // 2026.
    const std::optional<int64_t> key = cell_time(cell);
    if (!key) return {};
    int64_t v = *key;
    DateTime when;
    when.second = static_cast<int>(v % 100);
    v /= 100;
    when.minute = static_cast<int>(v % 100);
    v /= 100;
    when.hour = static_cast<int>(v % 100);
    v /= 100;
    when.day = static_cast<int>(v % 100);
    v /= 100;
    when.month = static_cast<int>(v % 100);
    when.year = static_cast<int>(v / 100);
    // A packed value outside these ranges gives "" rather than a bad date; a second of 60 is
    // allowed for a leap second.
    if (when.month < 1 || when.month > 12 || when.day < 1 || when.day > 31 || when.hour > 23 ||
        when.minute > 59 || when.second > 60) {
        return {};
    }
    // Each thread keeps its own cache, so the worker threads share nothing and take no lock.
    thread_local Iso8601Cache cache;
    return cache.local(when);
}

}  // namespace

// Product ID and coupon link are joined by a newline in UTF-8 and base64url-encoded, so the key
// fits in a URL path segment whatever the cells hold.
std::string console_row_key(const RowKey& key) {
    return base64url_encode(utf8_from_gbk(key.product_id) + "\n" + utf8_from_gbk(key.coupon_link));
}

std::optional<RowKey> parse_console_row_key(std::string_view text) {
    const std::optional<std::string> bytes = base64url_decode(text);
    if (!bytes) return std::nullopt;
    // The split is at the first newline, so a newline in the coupon link still parses, while one
    // in the product ID would shift the split.
    const size_t cut = bytes->find('\n');
    if (cut == std::string::npos) return std::nullopt;
    RowKey key{gbk_from_utf8(std::string_view(*bytes).substr(0, cut)),
               gbk_from_utf8(std::string_view(*bytes).substr(cut + 1))};
    if (key.empty()) return std::nullopt;
    return key;
}

// A state the table does not know counts as unchecked, as does an unchecked one.
const char* state_kind(std::string_view state_cell) {
    switch (row_state(state_cell)) {
        case RowState::valid:
            return "valid";
        case RowState::gone:
            return "gone";
        case RowState::failed:
            return "failed";
        case RowState::unchecked:
        case RowState::other:
            break;
    }
    return "unchecked";
}

namespace {

// The cells a check rewrites; checked_row_json sends only these besides the key, position, state
// kind, stale list and check time.
bool checked_column(int column) {
    return column == kColSalesNow || column == kColSold || column == kColClaimedNow ||
           column == kColRate || column == kColState;
}

// Writes the key, the 1-based row position, the cells in kCellFields order, the item page link in
// the full form, the state kind, the keys of the figures the table marks stale, and the check time
// as ISO 8601 or "".
void append_row_members(std::string& out, const ConsoleRow& row, bool checked_only) {
    const auto& cells = row.entry.cells;
    out += "{\"key\":";
    append_json_string(out, console_row_key({cells[kColProductId], cells[kColCouponLink]}));
    out += ",\"row\":";
    out += std::to_string(row.position);
    for (const RowField& field : kCellFields) {
        if (checked_only && !checked_column(field.column)) continue;
        out += field.member;
        append_gbk_json(out, cells[field.column]);
    }
    if (!checked_only) {
        out += ",\"product_link\":";
        // The link is built from the product ID on each call, not read from a cell.
        append_gbk_json(out, item_page_link(cells[kColProductId]));
    }
    out += ",\"state_kind\":\"";
    out += state_kind(cells[kColState]);
    out += "\",\"stale\":[";
    bool first = true;
    for (const RowField& field : kCellFields) {
        if (!row.stale.covers(field.column)) continue;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += field.key;
        out += '"';
    }
    out += "],\"checked_at\":";
    append_json_string(out, checked_at_iso(cells[kColCheckTime]));
    out += '}';
}

}  // namespace

void append_row_json(std::string& out, const ConsoleRow& row) {
    append_row_members(out, row, false);
}

std::string checked_row_json(const ConsoleRow& row) {
    std::string out;
    append_row_members(out, row, true);
    return out;
}

std::string row_json(const ConsoleRow& row) {
    std::string out;
    append_row_json(out, row);
    return out;
}

// The copy and the stale marks are taken in one atomic run, so they describe the same rows.
// Positions are 1-based and stale_figures takes the 0-based index, hence the -1.
std::vector<ConsoleRow> snapshot_rows(WatchTable& table) {
    std::vector<ConsoleRow> rows;
    table.run_atomically([&] {
        // max keeps a negative count from turning into a huge size_t.
        rows.reserve(static_cast<size_t>(std::max(0, table.row_count())));
        table.visit_rows([&](const WatchTable::CellViews& views) {
            ConsoleRow& row = rows.emplace_back();
            row.position = static_cast<int>(rows.size());
            for (int c = 0; c < kWatchColumnCount; ++c)
                row.entry.cells[c] = Text(views[c]);
        });
        for (ConsoleRow& row : rows)
            row.stale = table.stale_figures(row.position - 1);
    });
    return rows;
}

// An absent or empty state, or "all", means no state filter; an absent or empty sort, or "row",
// means table order; an absent or empty order leaves RowQuery's default. Any other value fails
// with a message for the 400.
std::optional<RowQuery> parse_row_query(const std::optional<std::string>& q,
                                        const std::optional<std::string>& state,
                                        const std::optional<std::string>& sort,
                                        const std::optional<std::string>& order,
                                        std::string& error) {
    RowQuery query;
    if (q) query.q = *q;
    if (state && !state->empty() && *state != "all") {
        static constexpr std::array<std::pair<const char*, StateFilter>, 4> kStates{{
            {"valid", StateFilter::valid},
            {"gone", StateFilter::gone},
            {"failed", StateFilter::failed},
            {"unchecked", StateFilter::unchecked},
        }};
        const auto found = std::find_if(kStates.begin(), kStates.end(),
                                        [&](const auto& s) { return *state == s.first; });
        if (found == kStates.end()) {
            error = "state 只能是 valid、gone、failed 或 unchecked";
            return std::nullopt;
        }
        query.state = found->second;
    }
    if (sort && !sort->empty() && *sort != "row") {
        // checked_at sorts by the check time column; any other name must be a kCellFields key, so
        // product_link, key and state_kind are not sortable.
        if (*sort == "checked_at") {
            query.sort_column = kColCheckTime;
        } else {
            const auto found = std::find_if(kCellFields.begin(), kCellFields.end(),
                                            [&](const RowField& f) { return *sort == f.key; });
            if (found == kCellFields.end()) {
                error = "不能按“" + *sort + "”排序";
                return std::nullopt;
            }
            query.sort_column = found->column;
        }
    }
    if (order && !order->empty()) {
        if (*order != "asc" && *order != "desc") {
            error = "order 只能是 asc 或 desc";
            return std::nullopt;
        }
        query.descending = *order == "desc";
    }
    return query;
}

std::string rows_list_json(const std::vector<ConsoleRow>& rows, const RowQuery& query) {
    // The search text is converted to GBK because it is matched against the table's cells.
    const RowFilter filter = make_row_filter(gbk_from_utf8(query.q), query.state);
    std::vector<const ConsoleRow*> chosen;
    chosen.reserve(rows.size());
    for (const ConsoleRow& row : rows) {
        // With no filter, no views are built and every row is kept.
        if (filter.active()) {
            WatchTable::CellViews views;
            for (int c = 0; c < kWatchColumnCount; ++c)
                views[c] = row.entry.cells[c];
            if (!row_matches(filter, views)) continue;
        }
        chosen.push_back(&row);
    }
    if (query.sort_column >= 0) {
        const int column = query.sort_column;
        const SortKind kind = column_sort_kind(column);
        // The sort is stable and ties compare equal in both directions, so rows with equal cells
        // keep table order even when descending.
        std::stable_sort(
            chosen.begin(), chosen.end(), [&](const ConsoleRow* a, const ConsoleRow* b) {
                const int order =
                    compare_cells(kind, a->entry.cells[column], b->entry.cells[column]);
                return query.descending ? order > 0 : order < 0;
            });
    } else if (query.descending) {
        // Descending with no sort column is simply table order reversed.
        std::reverse(chosen.begin(), chosen.end());
    }
    std::string out = "[";
    // A rough size per row, to avoid repeated reallocations of a long list.
    out.reserve(chosen.size() * 640);
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (i > 0) out += ",\n";
        append_row_json(out, *chosen[i]);
    }
    out += "]\n";
    return out;
}

// Returns the 0-based index of the first row whose product ID and coupon link both match, or -1
// when none does. The index is only good while the table is unchanged, which is why delete_row
// calls this inside run_atomically.
int find_row(const WatchTable& table, const RowKey& key) {
    int index = 0;
    int found = -1;
    table.visit_rows([&](const WatchTable::CellViews& cells) {
        if (found < 0 && cells[kColProductId] == key.product_id &&
            cells[kColCouponLink] == key.coupon_link) {
            found = index;
        }
        ++index;
    });
    return found;
}

}  // namespace korvane
