// The main window's layout: every named control's place at the window's default size
// (1034 × 661), which edges follow when the window is resized, and the smallest size at
// which every control is still usable. The table takes the extra room; the panels below it
// keep to the bottom edge; the add form's edit boxes grow with half of any extra width.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/placed_widget.h"
#include "shell/window_geometry.h"

namespace korvane {

inline constexpr Rect kDefaultWindowRect{50, 50, 1034, 661};

// The control's place in its parent at the default size; an empty rectangle for a name the
// layout does not hold.
QRect default_place(const char* name);

// The smallest inner size of the window.
QSize minimum_window_size();

// Places every named control of `window` for the window's current size.
void lay_out(QWidget* window);

// A control of the layout: its name, its default place and its start text.
template <class W>
W* make_control(QWidget* parent, const char* name) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(default_place(name));
    return widget;
}

template <class W>
W* make_control(QWidget* parent, const char* name, const char* text) {
    return with_start_text(make_control<W>(parent, name), text);
}

}  // namespace korvane
