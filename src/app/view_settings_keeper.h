// Keeps the main window's view across restarts: its place and size (and whether it was
// maximised), the table's column widths and column order. The remembered view is applied
// once at start; a window that would not fit its screen opens fitted to the screen's
// available area. Changes are written a second after the last one (a drag makes many),
// and only when they differ from what the file already holds.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "shell/view_settings.h"

class QHeaderView;
class QWidget;

namespace korvane {

class ViewSettingsKeeper final : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSaveDelayMs = 1000;

    ViewSettingsKeeper(QWidget* window, QHeaderView* header, std::filesystem::path data_dir);

    // The available area of the screen a window rectangle is meant for; tests set their own.
    void set_screen_area(std::function<QRect(const QRect& window)> area) {
        screen_area_ = std::move(area);
    }

    // The frame the window system put around the window (none until it has told it); tests
    // set their own.
    void set_frame_margins(std::function<FrameMargins()> frame) { frame_ = std::move(frame); }

    // Applies the remembered view, or the default one, fitted to the screen (see fit_window:
    // the frame is not known yet).
    void restore();
    // Fits the restored window again once its frame is known: the window system tells it a
    // moment after the window is first shown, so it is looked for again every kFrameCheckMs
    // for a while; a frame still none by then is a window system that draws none.
    void fit_to_screen();
    static constexpr int kFrameCheckMs = 100;
    static constexpr int kFrameChecks = 30;
    // Writes a change still waiting for its time.
    void flush();

    ViewSettings current() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void changed();
    void fit();
    void save();
    QRect area_for(const QRect& window) const;
    FrameMargins frame() const;

    QPointer<QWidget> window_;
    QPointer<QHeaderView> header_;
    std::filesystem::path data_dir_;
    std::function<QRect(const QRect&)> screen_area_;
    std::function<FrameMargins()> frame_;
    int frame_checks_left_ = kFrameChecks;
    QTimer save_timer_;
    bool restored_ = false;
    ViewSettings written_;  // what the file holds (or the defaults it stands for)
};

}  // namespace korvane
