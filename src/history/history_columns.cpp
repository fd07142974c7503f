// Binding and reading a record's columns by their place in history_schema's list.
#include "history/history_columns.h"

#include "history/history_schema.h"
#include "text/code_page.h"

namespace korvane::history_columns {
namespace hs = history_schema;

std::string list(std::string_view prefix) {
    std::string out;
    // Iterates kColumnNames, so list, placeholders and the offsets below all follow that one
    // order.
    for (const char* name : hs::kColumnNames) {
        if (!out.empty()) out += ", ";
        out += prefix;
        out += name;
    }
    return out;
}

std::string placeholders(int first) {
    std::string out;
    for (size_t i = 0; i < hs::kColumnNames.size(); ++i) {
        if (!out.empty()) out += ", ";
        // Example: placeholders(4) gives "?4, ?5, ..." with one number for each name in
        // kColumnNames, so the parameters match the order of list.
        out += "?" + std::to_string(first + static_cast<int>(i));
    }
    return out;
}

Stored stored(const HistoryRecord& r) {
    Stored s;
    // The pointers follow the order of Stored::texts, title to state, so texts[i] is bound to the
    // column at offset i.
    const Text* texts[] = {&r.title, &r.sales_now, &r.sold, &r.claimed_now, &r.rate, &r.state};
    for (size_t i = 0; i < s.texts.size(); ++i)
        s.texts[i] = utf8_from_gbk(*texts[i]);
    // stored sets only the item and coupon bits; kTitleAsBefore, which views reads, is not set
    // here.
    s.failed = (r.item_failed ? hs::kItemFailed : 0) | (r.coupon_failed ? hs::kCouponFailed : 0);
    s.last_at = r.last_at();
    s.repeats = r.checks;
    return s;
}

bool bind(SqliteStatement& statement, int first, const Stored& columns) {
    bool ok = true;
    // ok is put last in each && so that every bind runs even after one fails; the result is false
    // if any of them failed.
    for (size_t i = 0; i < columns.texts.size(); ++i)
        ok = statement.bind(first + static_cast<int>(i), columns.texts[i]) && ok;
    // kFailed, kLastAt and kRepeats are used as offsets from first, that is, as positions in
    // kColumnNames.
    ok = statement.bind(first + hs::kFailed, columns.failed) && ok;
    ok = statement.bind(first + hs::kLastAt, columns.last_at) && ok;
    return statement.bind(first + hs::kRepeats, columns.repeats) && ok;
}

Stored read(const SqliteStatement& statement, int first) {
    Stored s;
    for (size_t i = 0; i < s.texts.size(); ++i)
        s.texts[i] = statement.column_text(first + static_cast<int>(i));
    s.failed = statement.column_int(first + hs::kFailed);
    s.last_at = statement.column_int(first + hs::kLastAt);
    s.repeats = statement.column_int(first + hs::kRepeats);
    return s;
}

Views views(const SqliteStatement& statement, int first) {
    Views v;
    for (size_t i = 0; i < v.texts.size(); ++i)
        v.texts[i] = statement.column_text(first + static_cast<int>(i));
    // Each flag is tested on its own, so one row may report several of them at once.
    const int64_t failed = statement.column_int(first + hs::kFailed);
    v.item_failed = (failed & hs::kItemFailed) != 0;
    v.coupon_failed = (failed & hs::kCouponFailed) != 0;
    v.title_as_before = (failed & hs::kTitleAsBefore) != 0;
    v.last_at = statement.column_int(first + hs::kLastAt);
    v.repeats = statement.column_int(first + hs::kRepeats);
    return v;
}

}  // namespace korvane::history_columns
