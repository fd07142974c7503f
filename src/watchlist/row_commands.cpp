/*
 * Carries out the row menu's commands on the context's table, each reading the current selection
 * at the moment it acts. Commands that change rows end by saving or removing the list file. Copy
 * and open only read cells and hand the result to the clipboard or the link opener. The move
 * command builds the copy of the row in its new place before it deletes the source.
 */
#include "watchlist/row_commands.h"

#include <cstdint>

#include "probes/endpoints.h"
#include "text/code_page.h"

namespace korvane {

void delete_selected_row(RowCommandContext& c) {
    c.table.delete_row(c.table.current_selection());
    // The save runs whether or not a row was deleted.
    c.list_file.save(c.table);
}

void move_selected_row(RowCommandContext& c) {
    if (c.table.current_selection() < 0) return;
    const Text& prompt = gbk("请输入要调到的位置。");
    int p = 0;
    if (!c.dialogs.input_integer(prompt, prompt, "1", p)) return;

    // Computed wide so that the smallest integer does not overflow.
    const int64_t index = static_cast<int64_t>(p) - 1;
    // Position p maps to index p-1, so p of 1 inserts at the top. An index below 0 or above
    // row_count appends. With 5 rows, p of 6 gives index 5, which equals the count and so appends
    // as well.
    const int row =
        c.table.insert_row(index < 0 || index > c.table.row_count() ? -1 : static_cast<int>(index));
    c.table.set_cell(row, kColNumber, text_from_int(p));
    c.table.set_row_image(row, 0);
    // The insertion may have shifted the selected row down by one: ask afresh every time.
    for (int column = kFirstSavedColumn; column <= kLastSavedColumn; ++column) {
        c.table.set_cell(row, column, c.table.get_cell(c.table.current_selection(), column));
    }
    // The selection still names the source row, shifted down if the copy went above it, so this
    // removes the source and not the copy.
    c.table.delete_row(c.table.current_selection());
    c.list_file.save(c.table);
}

Text row_information_text(const WatchTable& table, int row) {
    const struct {
        const char* label;
        int column;
    } parts[] = {
        {"商品标题:", kColTitle},
        {" 商品连接:", kColProductId},
        {" 添加时销量:", kColSalesAtAdd},
        {" 现在销量:", kColSalesNow},
        {" 预计卖出:", kColSold},
        {" 优惠券地址:", kColCouponLink},
        {" 添加时领取:", kColClaimedAtAdd},
        {" 现在已领取:", kColClaimedNow},
        {" 转换率:", kColRate},
    };
    Text out;
    for (const auto& part : parts) {
        out += gbk(part.label);
        const Text cell = table.get_cell(row, part.column);
        // The product column holds an ID, so the line shows its item page link in its place.
        out += part.column == kColProductId ? item_page_link(cell) : cell;
    }
    return out;
}

void copy_selected_row(RowCommandContext& c) {
    c.clipboard.set_text(row_information_text(c.table, c.table.current_selection()));
}

namespace {

void open_if_web_link(RowCommandContext& c, const Text& link) {
    // A link that fails is_web_link is dropped here and nothing is opened.
    if (is_web_link(link)) c.links.open_link(link);
}

}  // namespace

void open_selected_product(RowCommandContext& c) {
    const int row = c.table.current_selection();
    if (row < 0) return;
    open_if_web_link(c, item_page_link(c.table.get_cell(row, kColProductId)));
}

void open_selected_coupon(RowCommandContext& c) {
    const int row = c.table.current_selection();
    if (row < 0) return;
    open_if_web_link(c, c.table.get_cell(row, kColCouponLink));
}

void clear_table(RowCommandContext& c) {
    if (c.dialogs.message(gbk("是否清空?"), gbk("询问"), MessageButtons::yes_no) !=
        MessageAnswer::yes) {
        return;
    }
    // Rows are cleared before the file is removed, and only after the user answers yes.
    c.table.delete_all_rows();
    c.list_file.remove();
}

}  // namespace korvane
