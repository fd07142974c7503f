// The order of the watch table's view when sorted by a column: counts, IDs and rates by
// their value, the check time by the time it names, every other column by its GBK bytes
// (which puts the common characters in pinyin order). Cells that hold no number or no time
// come first when ascending.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

enum class SortKind { text, number, time };

SortKind column_sort_kind(int column);

// A decimal number with an optional sign, point and fraction, spaces around it allowed.
std::optional<double> cell_number(std::string_view cell);
// A time written as the check time is ("2026年12月1日9时5分", the parts of a time of day that
// are zero left out) or with other separators ("2026-12-01 09:05:00"): its parts, year first,
// as one rising number. Nullopt when the cell does not start with a year.
std::optional<int64_t> cell_time(std::string_view cell);

// What a number or time column sorts by (the time as its rising number); nullopt for a cell
// that holds none, which sorts first.
std::optional<double> sort_key(SortKind kind, std::string_view cell);
int compare_sort_keys(const std::optional<double>& a, const std::optional<double>& b);

// Negative, 0 or positive as a sorts before, with or after b.
int compare_cells(SortKind kind, std::string_view a, std::string_view b);

}  // namespace korvane
