// The window's geometry rules: anchored edges and fitting into a screen.
#include "shell/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace korvane {

int EdgeShare::of(int change) const {
    const double share = change >= 0 ? grow : shrink;
    return static_cast<int>(std::lround(share * change));
}

Rect follow(const Rect& base, const Anchors& anchors, int dx, int dy) {
    const int left = base.x + anchors.left.of(dx);
    const int right = base.right() + anchors.right.of(dx);
    const int top = base.y + anchors.top.of(dy);
    const int bottom = base.bottom() + anchors.bottom.of(dy);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

namespace {

// The inner span [start, start + size) fitted with its frame into [area_start, area_end).
void fit_span(int& start, int& size, int before, int after, int area_start, int area_size,
              int minimum) {
    const int room = area_size - before - after;
    size = std::max(std::min(size, room), std::min(minimum, size));
    const int lowest = area_start + before;
    const int highest = area_start + area_size - after - size;
    // Too large even at its minimum: the frame's start (the title bar) stays on the area.
    start = highest < lowest ? lowest : std::clamp(start, lowest, highest);
}

}  // namespace

Rect fit_window(const Rect& wanted, const FrameMargins& frame, const Rect& area, int min_width,
                int min_height) {
    const auto fit = [&](const FrameMargins& with) {
        Rect fitted = wanted;
        fit_span(fitted.x, fitted.width, with.left, with.right, area.x, area.width, min_width);
        fit_span(fitted.y, fitted.height, with.top, with.bottom, area.y, area.height, min_height);
        return fitted;
    };
    const Rect fitted = fit(frame);
    // A window that has to move before its frame is known moves far enough for one; a window
    // that fits stays where its user put it.
    if (frame == FrameMargins{} && !(fitted == wanted)) return fit(kAssumedFrame);
    return fitted;
}

bool can_grab(const Rect& inner, const FrameMargins& frame, const Rect& area) {
    constexpr int kGrip = 40;  // pixels of title bar that must be on the area
    const int top = inner.y - frame.top;
    if (top < area.y || top >= area.bottom()) return false;
    const int left = std::max(inner.x - frame.left, area.x);
    const int right = std::min(inner.right() + frame.right, area.right());
    return right - left >= kGrip;
}

}  // namespace korvane
