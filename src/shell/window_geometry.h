// Rectangles of a resizable window: how a control follows its parent's growth (each edge
// moves by a share of the extra width or height, with its own share when the parent is
// smaller than its default) and how a window is fitted into a screen's available area.
#pragma once

#include <optional>

namespace korvane {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The part of a change an edge takes: `grow` of a gain, `shrink` of a loss.
struct EdgeShare {
    double grow = 0;
    double shrink = 0;
    int of(int change) const;
};

constexpr EdgeShare kStays{0, 0};
constexpr EdgeShare kFollows{1, 1};

struct Anchors {
    EdgeShare left;
    EdgeShare right;
    EdgeShare top;
    EdgeShare bottom;
};

// `base` (its place at the parent's default size) once the parent has grown by dx and dy
// (negative when it shrank).
Rect follow(const Rect& base, const Anchors& anchors, int dx, int dy);

// How much a window's frame adds around its inner rectangle.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FrameMargins&, const FrameMargins&) = default;
};

// The frame a window is taken to have while the window system has not told its real one: a
// window manager frames a window only once it is shown, and until then the frame reads as
// none. A title bar and borders on the large side, so that a window placed with it opens with
// its whole frame on the area.
constexpr FrameMargins kAssumedFrame{8, 40, 8, 8};

// The inner rectangle a window opens with: `wanted` (a remembered place, or the default) when
// its frame lies inside `area`; otherwise no larger than the area allows (never below
// `minimum`, nor above `wanted`) and moved inside it, with room for kAssumedFrame while
// `frame` reads as none.
Rect fit_window(const Rect& wanted, const FrameMargins& frame, const Rect& area, int min_width,
                int min_height);

// True when enough of the frame's top edge lies on `area` to take hold of the window with
// the pointer: a remembered place on a screen that has since gone is not used.
bool can_grab(const Rect& inner, const FrameMargins& frame, const Rect& area);

}  // namespace korvane
