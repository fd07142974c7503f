// A record's columns as statements write and read them, in the one order history_schema names
// them: the column list of a statement, its placeholders, binding a record and reading one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "history/history_record.h"
#include "history/sqlite_handle.h"

namespace korvane::history_columns {

// "title, sales_now, ..., repeats", each name after `prefix` ("c." say).
std::string list(std::string_view prefix = {});
// "?4, ?5, ..." for the columns bound from parameter `first` on.
std::string placeholders(int first);

// A record's columns as stored: texts in UTF-8, converted once.
struct Stored {
    std::array<std::string, 6> texts;  // title to state
    int64_t failed = 0;                // history_schema::kItemFailed | kCouponFailed
    int64_t last_at = 0;
    int64_t repeats = 1;

    // Reads the same as `other`: a check that extends a run.
    bool same_reading(const Stored& other) const {
        return texts == other.texts && failed == other.failed;
    }
};

Stored stored(const HistoryRecord& record);
// Binds the columns to parameters `first` on.
bool bind(SqliteStatement& statement, int first, const Stored& columns);
// The columns of the current row from result column `first` on.
Stored read(const SqliteStatement& statement, int first);

// The stored texts as views and the failure bits, for readers that convert nothing.
struct Views {
    std::array<std::string_view, 6> texts;
    bool item_failed = false;
    bool coupon_failed = false;
    bool title_as_before = false;  // the title is that of the row's record before
    int64_t last_at = 0;
    int64_t repeats = 1;
};
Views views(const SqliteStatement& statement, int first);

}  // namespace korvane::history_columns
