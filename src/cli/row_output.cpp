// JSON and column forms of checked rows.
#include "cli/row_output.h"

#include <algorithm>
#include <array>

#include "alerts/json_text.h"
#include "cli/terminal_text.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// Places the title column may take, ".." included: cut_to_width keeps at most 28 bytes of the
// title itself.
constexpr int kTitleWidth = 30;

// Every field goes after the numeric "row" that rows_json opens each object with, so each one
// starts with a comma. The value is written as a JSON string by append_json_string.
void append_field(std::string& out, const char* key, std::string_view utf8) {
    out += ", \"";
    out += key;
    out += "\": ";
    append_json_string(out, utf8);
}

// Places a GBK text takes in a terminal: a lead byte and its trail byte are one wide
// character, two places, so the byte count is the width.
int display_width(const Text& gbk_text) {
    return static_cast<int>(gbk_text.size());
}

// At most `width` places, cut at a character boundary, ".." marking the cut.
Text cut_to_width(const Text& text, int width) {
    // A text that already fits comes back unchanged. Example: a 40-byte title and width 30:
    // characters are copied while the copy stays within 28 bytes, and "..", two places, brings the
    // total to at most 30.
    if (display_width(text) <= width) return text;
    Text out;
    for (size_t i = 0; i < text.size();) {
        // A byte of 0x80 or above is taken together with the byte after it as one two-place
        // character. A lone high byte at the very end counts as one place.
        const size_t len =
            static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < text.size() ? 2 : 1;
        // A two-byte character that would pass the limit is dropped whole, so the cut never splits
        // one; the copy may then end one place short.
        if (static_cast<int>(out.size() + len) > width - 2) break;
        out.append(text, i, len);
        i += len;
    }
    return out + "..";
}

}  // namespace

std::string rows_json(const std::vector<CheckedRow>& rows) {
    // An empty list gives "[]" on one line rather than brackets on two lines.
    if (rows.empty()) return "[]\n";
    std::string out = "[\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& c = rows[i].entry.cells;
        // "row" is the position in `rows`, counted from 1, not a cell of the entry.
        out += "  {\"row\": " + std::to_string(i + 1);
        append_field(out, "title", utf8_from_gbk(c[kColTitle]));
        append_field(out, "product_id", utf8_from_gbk(c[kColProductId]));
        append_field(out, "coupon_link", utf8_from_gbk(c[kColCouponLink]));
        append_field(out, "sales_at_add", utf8_from_gbk(c[kColSalesAtAdd]));
        append_field(out, "sales_now", utf8_from_gbk(c[kColSalesNow]));
        append_field(out, "sold", utf8_from_gbk(c[kColSold]));
        append_field(out, "claimed_at_add", utf8_from_gbk(c[kColClaimedAtAdd]));
        append_field(out, "claimed_now", utf8_from_gbk(c[kColClaimedNow]));
        append_field(out, "rate", utf8_from_gbk(c[kColRate]));
        append_field(out, "state", utf8_from_gbk(c[kColState]));
        // A row this run did not check gets "" here, so every object has the same keys.
        append_field(out, "checked_at",
                     rows[i].checked_at ? iso8601_local(*rows[i].checked_at) : std::string());
        // Only the last object has no comma after it, which keeps the array valid JSON.
        out += i + 1 < rows.size() ? "},\n" : "}\n";
    }
    out += "]\n";
    return out;
}

std::string rows_table(const std::vector<CheckedRow>& rows) {
    constexpr std::array<int, 9> columns{kColNumber,   kColTitle, kColProductId,
                                         kColSalesNow, kColSold,  kColClaimedNow,
                                         kColRate,     kColState, kColCheckTime};
    // lines[0] is the header; each row adds one line after it. Widths are measured over all of
    // them before anything is printed.
    std::vector<std::array<Text, columns.size()>> lines;
    auto& header = lines.emplace_back();
    for (size_t k = 0; k < columns.size(); ++k)
        header[k] = gbk(watch_columns()[columns[k]].title);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto& line = lines.emplace_back();
        for (size_t k = 0; k < columns.size(); ++k)
            line[k] = terminal_safe_gbk(rows[i].entry.cells[columns[k]]);
        // Indexes 0 and 1 are kColNumber and kColTitle in `columns`. The number shown is the row's
        // position, replacing the cell, and the title is cut to kTitleWidth.
        line[0] = std::to_string(i + 1);
        line[1] = cut_to_width(line[1], kTitleWidth);
    }
    // Start at zero; each width becomes the widest header or cell in that column, in GBK bytes.
    std::array<int, columns.size()> widths{};
    for (const auto& line : lines) {
        for (size_t k = 0; k < columns.size(); ++k)
            widths[k] = std::max(widths[k], display_width(line[k]));
    }
    std::string out;
    for (const auto& line : lines) {
        Text text;
        for (size_t k = 0; k < columns.size(); ++k) {
            text += line[k];
            if (k + 1 == columns.size()) break;
            // Padding plus a two-space gap. Example: a column 6 wide with a 4-byte cell gets 4
            // spaces. The last column gets no padding.
            text.append(static_cast<size_t>(widths[k] - display_width(line[k]) + 2), ' ');
        }
        // Trailing empty cells, or cells that end in spaces, would otherwise leave spaces at the
        // end of the line.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        // Alignment is worked out in GBK, where bytes equal places, and only the finished line is
        // converted to UTF-8.
        out += utf8_from_gbk(text);
        out += '\n';
    }
    return out;
}

}  // namespace korvane
