// The states a row's column 12 names, and the colour each one gives its row. A row's colour
// follows from its own state, so it moves, goes and comes back with the row, and a table
// loaded from its file shows its colours at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace korvane {

enum class RowState {
    other,      // anything an old file may hold
    unchecked,  // 未检测: added, not checked yet
    valid,      // 状态正常: the coupon exists
    gone,       // 优惠券不存在,或领光: the coupon ran out or the shop closed
    failed,     // 检测失败: a page stayed unreadable; the figures are the previous ones
};

const Text& state_unchecked();  // 未检测
const Text& state_valid();      // 状态正常
const Text& state_gone();       // 优惠券不存在,或领光
const Text& state_failed();     // 检测失败

RowState row_state(std::string_view state_cell);
// The cell text of a state; empty for other.
const Text& state_text(RowState state);

// Colour values as 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour kColourGreen = 0x8000;        // valid: red 0, green 128, blue 0
constexpr Colour kColourRed = 0x0000FF;        // gone
constexpr Colour kColourAmber = 0x006BB3;      // failed: an amber that reads well on white
constexpr Colour kColourDefault = 0xFF000000;  // the list's own colour

Colour state_colour(RowState state);

}  // namespace korvane
