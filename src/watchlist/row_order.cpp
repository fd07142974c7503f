// Sort keys of the watch table's columns.
#include "watchlist/row_order.h"

#include <algorithm>

#include "watchlist/watch_table.h"

namespace korvane {
namespace {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int compare_text(std::string_view a, std::string_view b) {
    const int c = a.compare(b);  // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Columns not listed here, title and coupon link among them, sort as text.
SortKind column_sort_kind(int column) {
    switch (column) {
        case kColNumber:
        case kColQq:
        case kColProductId:
        case kColSalesAtAdd:
        case kColSalesNow:
        case kColSold:
        case kColCouponTotal:
        case kColClaimedAtAdd:
        case kColClaimedNow:
        case kColRate:
            return SortKind::number;
        case kColCheckTime:
            return SortKind::time;
        default:
            return SortKind::text;
    }
}

std::optional<double> cell_number(std::string_view cell) {
    size_t i = 0;
    const size_t n = cell.size();
    while (i < n && cell[i] == ' ')
        ++i;
    bool negative = false;
    // Only one sign is allowed, directly before the digits: "- 5" is not a number, because the
    // space stops the digit run and the '5' is left over.
    if (i < n && (cell[i] == '-' || cell[i] == '+')) negative = cell[i++] == '-';
    // Whole digits are summed exactly (IDs have twelve or more); the fraction is added once.
    int64_t whole = 0;
    int whole_digits = 0;
    double fraction = 0;
    int fraction_digits = 0;
    for (; i < n && is_digit(cell[i]); ++i, ++whole_digits) {
        // Digits past the eighteenth are counted but not added, so whole cannot overflow before
        // the check below.
        if (whole_digits < 18) whole = whole * 10 + (cell[i] - '0');
    }
    if (whole_digits > 18) return std::nullopt;  // not a count the table could hold
    if (i < n && cell[i] == '.') {
        double scale = 0.1;
        // Each fraction digit is scaled one place further, so ".25" adds 0.2 and then 0.05.
        for (++i; i < n && is_digit(cell[i]); ++i, ++fraction_digits, scale /= 10)
            fraction += (cell[i] - '0') * scale;
    }
    while (i < n && cell[i] == ' ')
        ++i;
    // Anything left after the trailing spaces, or no digit at all, gives no key: "12a", "-", "."
    // and "" give nothing, while ".5" gives 0.5 and "5." gives 5.
    if (i != n || whole_digits + fraction_digits == 0) return std::nullopt;
    const double value = static_cast<double>(whole) + fraction;
    return negative ? -value : value;
}

std::optional<int64_t> cell_time(std::string_view cell) {
    // Year, month, day, hour, minute, second: the digit runs in order, whatever separates them.
    static constexpr int kParts = 6;
    int64_t parts[kParts] = {};
    int count = 0;
    size_t i = 0;
    while (i < cell.size() && cell[i] == ' ')
        ++i;
    // After any leading spaces the cell must start with a digit, so text that has a date later in
    // it gives no key.
    if (i == cell.size() || !is_digit(cell[i])) return std::nullopt;
    // GBK trail bytes are never ASCII digits, so digit runs are whole numbers of the text.
    while (i < cell.size() && count < kParts) {
        if (!is_digit(cell[i])) {
            ++i;
            continue;
        }
        int64_t value = 0;
        int digits = 0;
        for (; i < cell.size() && is_digit(cell[i]); ++i, ++digits) {
            // A run longer than nine digits keeps only its first nine, so value stays below one
            // billion.
            if (digits < 9) value = value * 10 + (cell[i] - '0');
        }
        parts[count++] = value;
    }
    // At least the year, month and day are needed; a missing hour, minute or second stays 0.
    if (count < 3 || parts[0] > 999999) return std::nullopt;
    int64_t key = parts[0];
    for (int p = 1; p < kParts; ++p)
        key = key * 100 + std::min<int64_t>(parts[p], 99);
    return key;
}

std::optional<double> sort_key(SortKind kind, std::string_view cell) {
    switch (kind) {
        case SortKind::number:
            return cell_number(cell);
        case SortKind::time:
            // The integer time key is turned into a double so that times and numbers share one key
            // type.
            if (const auto time = cell_time(cell)) return static_cast<double>(*time);
            return std::nullopt;
        case SortKind::text:
            return std::nullopt;
    }
    return std::nullopt;
}

int compare_sort_keys(const std::optional<double>& a, const std::optional<double>& b) {
    // A cell without a key sorts before any cell with one, and two cells without keys compare
    // equal: a missing and b present gives 0 - 1 = -1.
    if (!a || !b) return static_cast<int>(a.has_value()) - static_cast<int>(b.has_value());
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

int compare_cells(SortKind kind, std::string_view a, std::string_view b) {
    // Text columns compare bytes; number and time columns compare their keys, so "9" sorts before
    // "10", and a cell with no key sorts before both.
    if (kind == SortKind::text) return compare_text(a, b);
    return compare_sort_keys(sort_key(kind, a), sort_key(kind, b));
}

}  // namespace korvane
