// Builds a control of a fixed window layout: its layout name (so tests and tools find it),
// its place in pixels and its start text.
#pragma once

#include <QGroupBox>
#include <QString>
#include <QWidget>
#include <type_traits>

namespace korvane {

template <class W>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A control's start text: a group box's title, any other control's text.
template <class W>
W* with_start_text(W* widget, const char* text) {
    if constexpr (std::is_base_of_v<QGroupBox, W>) {
        widget->setTitle(QString::fromUtf8(text));
    } else {
        widget->setText(QString::fromUtf8(text));
    }
    return widget;
}

template <class W>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text) {
    return with_start_text(place<W>(parent, name, x, y, w, h), text);
}

}  // namespace korvane
