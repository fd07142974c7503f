/*
 * Fits a Qt top-level widget to the PlacedWindow interface so that set_placement can read and
 * change it, and converts between Qt rectangles and the shell's Rect. QtPlacedWindow keeps the
 * widget in a QPointer, so each method that touches the widget returns an empty value or does
 * nothing once the widget is destroyed. Sizes and positions are the frame's, so both include the
 * window system's decoration. open_centred puts a size in the middle of the screen's available
 * area, then lets fit_window move and shrink it with the frame margins and the widget's minimum
 * size.
 */
#include "app/window_placement_qt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>

namespace korvane {

bool QtPlacedWindow::is_visible() const {
    return window_ && window_->isVisible();
}

bool QtPlacedWindow::is_minimised() const {
    return window_ && window_->isMinimized();
}

bool QtPlacedWindow::is_maximised() const {
    return window_ && window_->isMaximized();
}

WindowSize QtPlacedWindow::size() const {
    if (!window_) return {};
    // frameGeometry rather than size() so the size measures the same box whose corner pos()
    // reports.
    const QRect frame = window_->frameGeometry();
    return {frame.width(), frame.height()};
}

WindowPosition QtPlacedWindow::position() const {
    if (!window_) return {};
    const QPoint at = window_->pos();
    return {at.x(), at.y()};
}

WindowSize QtPlacedWindow::screen_size() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return {screen->geometry().width(), screen->geometry().height()};
}

void QtPlacedWindow::show_normal() {
    if (window_) window_->showNormal();
}

void QtPlacedWindow::restore() {
    if (window_) window_->showNormal();
}

void QtPlacedWindow::move_to(WindowPosition at) {
    if (!window_) return;
    // Kept to build the move event's old position and to tell whether the move changed anything at
    // all.
    const QPoint old = window_->pos();
    // A top-level widget's position is its frame's, as the size is.
    window_->move(at.x, at.y);
    // Qt holds a hidden widget's move event back until it is shown, but the window's move
    // handler (the visibility rule) must see every move, a hidden window's too.
    if (!window_->isVisible() && window_->pos() != old) {
        // Sent only for a hidden widget that really moved; a shown one gets its own event from Qt,
        // and sending one here too would deliver it twice.
        QMoveEvent moved(window_->pos(), old);
        QCoreApplication::sendEvent(window_, &moved);
    }
}

void QtPlacedWindow::minimise() {
    if (window_) window_->showMinimized();
}

void set_window_placement(QWidget* window, int value) {
    QtPlacedWindow placed(window);
    set_placement(placed, value);
}

Rect to_rect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

QRect to_qrect(const Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Both rectangles' right() and bottom() are one less than the edge, so the offsets cancel; a frame
// at x 40 around an inner rectangle at x 48 gives a left margin of 8.
FrameMargins frame_margins(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void open_centred(QWidget* window, QSize size) {
    const QScreen* screen = window->screen();
    if (!screen) {
        window->resize(size);
        return;
    }
    const QRect area = screen->availableGeometry();
    const WindowPosition at =
        centred_position({area.width(), area.height()}, {size.width(), size.height()});
    // centred_position works inside the area, so the area's origin is added: an area starting at y
    // 30 below a panel moves the window down by 30.
    const Rect wanted{area.x() + at.x, area.y() + at.y, size.width(), size.height()};
    // The larger of the hint and the set minimum in each dimension, so neither can be undercut.
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    window->setGeometry(to_qrect(fit_window(wanted, frame_margins(window), to_rect(area),
                                            minimum.width(), minimum.height())));
}

}  // namespace korvane
