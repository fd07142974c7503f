/*
 * Maps the text of a row's state cell to a RowState and back, and gives each state the colour of
 * its row. The four state texts come from gbk, so a cell is matched against GBK bytes. Unchecked
 * and other share the list's default colour.
 */
#include "watchlist/row_states.h"

#include "text/code_page.h"

namespace korvane {

const Text& state_unchecked() {
    return gbk("未检测");
}
const Text& state_valid() {
    return gbk("状态正常");
}
const Text& state_gone() {
    return gbk("优惠券不存在,或领光");
}
const Text& state_failed() {
    return gbk("检测失败");
}

// Each comparison is exact, byte for byte. An empty cell, or any other text such as one from an
// older file, gives other.
RowState row_state(std::string_view cell) {
    if (cell == state_valid()) return RowState::valid;
    if (cell == state_gone()) return RowState::gone;
    if (cell == state_failed()) return RowState::failed;
    if (cell == state_unchecked()) return RowState::unchecked;
    return RowState::other;
}

// For other this returns a function-static empty Text, so the reference stays valid after the
// call.
const Text& state_text(RowState state) {
    static const Text none;
    switch (state) {
        case RowState::unchecked:
            return state_unchecked();
        case RowState::valid:
            return state_valid();
        case RowState::gone:
            return state_gone();
        case RowState::failed:
            return state_failed();
        case RowState::other:
            break;
    }
    return none;
}

Colour state_colour(RowState state) {
    switch (state) {
        case RowState::valid:
            return kColourGreen;
        case RowState::gone:
            return kColourRed;
        case RowState::failed:
            return kColourAmber;
        case RowState::unchecked:
        case RowState::other:
            return kColourDefault;
    }
    return kColourDefault;
}

}  // namespace korvane
