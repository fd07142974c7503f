// Restoring and remembering the window's view.
#include "app/view_settings_keeper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include "app/window_layout.h"
#include "app/window_placement_qt.h"
#include "watchlist/watch_table.h"

namespace korvane {

ViewSettingsKeeper::ViewSettingsKeeper(QWidget* window, QHeaderView* header,
                                       std::filesystem::path data_dir)
    : QObject(window), window_(window), header_(header), data_dir_(std::move(data_dir)) {
    save_timer_.setSingleShot(true);
    save_timer_.setInterval(kSaveDelayMs);
    connect(&save_timer_, &QTimer::timeout, this, &ViewSettingsKeeper::save);
    window_->installEventFilter(this);
    connect(header_, &QHeaderView::sectionResized, this, &ViewSettingsKeeper::changed);
    connect(header_, &QHeaderView::sectionMoved, this, &ViewSettingsKeeper::changed);
}

QRect ViewSettingsKeeper::area_for(const QRect& window) const {
    if (screen_area_) return screen_area_(window);
    const QScreen* screen = QGuiApplication::screenAt(window.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ViewSettingsKeeper::restore() {
    const ViewSettings remembered = read_view_settings(data_dir_, kWatchColumnCount);
    if (remembered.column_widths.size() == static_cast<size_t>(kWatchColumnCount)) {
        for (int c = 0; c < kWatchColumnCount; ++c)
            header_->resizeSection(c, remembered.column_widths[c]);
    }
    if (remembered.column_order.size() == static_cast<size_t>(kWatchColumnCount)) {
        for (int place = 0; place < kWatchColumnCount; ++place) {
            header_->moveSection(header_->visualIndex(remembered.column_order[place]), place);
        }
    }

    // A remembered place is used only where its title bar can still be taken hold of.
    Rect wanted = kDefaultWindowRect;
    if (remembered.window) {
        const QRect place = to_qrect(*remembered.window);
        const QRect area = area_for(place);
        if (area.isValid() && can_grab(*remembered.window, frame(), to_rect(area))) {
            wanted = *remembered.window;
        }
    }
    window_->setGeometry(to_qrect(wanted));
    fit();
    if (remembered.maximised) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
    restored_ = true;
    written_ = current();
    // What restoring itself changed is not a change of the user's.
    save_timer_.stop();
}

FrameMargins ViewSettingsKeeper::frame() const {
    return frame_ ? frame_() : frame_margins(window_);
}

void ViewSettingsKeeper::fit_to_screen() {
    if (!restored_) return;
    if (frame() == FrameMargins{} && frame_checks_left_ > 0) {
        --frame_checks_left_;
        QTimer::singleShot(kFrameCheckMs, this, &ViewSettingsKeeper::fit_to_screen);
        return;
    }
    fit();
    // Where the window system put the window when it first showed it is no change of the
    // user's: the view is remembered from here on.
    written_ = current();
    save_timer_.stop();
}

void ViewSettingsKeeper::fit() {
    if (!window_ || window_->isMaximized() || window_->isMinimized()) return;
    const QRect place = window_->geometry();
    const QRect area = area_for(place);
    if (!area.isValid()) return;
    const QSize minimum = window_->minimumSize();
    const Rect fitted =
        fit_window(to_rect(place), frame(), to_rect(area), minimum.width(), minimum.height());
    if (to_qrect(fitted) != place) window_->setGeometry(to_qrect(fitted));
}

ViewSettings ViewSettingsKeeper::current() const {
    ViewSettings view;
    if (!window_ || !header_) return view;
    const bool maximised = window_->isMaximized();
    const QRect normal = maximised ? window_->normalGeometry() : window_->geometry();
    if (normal.isValid()) view.window = to_rect(normal);
    view.maximised = maximised;
    for (int c = 0; c < header_->count(); ++c) {
        view.column_widths.push_back(header_->sectionSize(c));
        view.column_order.push_back(header_->logicalIndex(c));
    }
    return view;
}

bool ViewSettingsKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                changed();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ViewSettingsKeeper::changed() {
    if (restored_) save_timer_.start();
}

void ViewSettingsKeeper::flush() {
    if (save_timer_.isActive()) {
        save_timer_.stop();
        save();
    }
}

void ViewSettingsKeeper::save() {
    // A minimised window's place is not one to come back to.
    if (!window_ || window_->isMinimized()) return;
    ViewSettings view = current();
    if (view == written_) return;
    // Written on the window's thread, like the interval: the file is a few lines, and one
    // writer at a time keeps each section's read-change-write whole.
    if (write_view_settings(data_dir_, view)) written_ = std::move(view);
}

}  // namespace korvane
