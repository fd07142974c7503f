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

    // Applies the remembered view, or the default one, fitted to the screen.
    void restore();
    // Fits the restored window again once its frame is known (after it was first shown).
    void fit_to_screen();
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

    QPointer<QWidget> window_;
    QPointer<QHeaderView> header_;
    std::filesystem::path data_dir_;
    std::function<QRect(const QRect&)> screen_area_;
    QTimer save_timer_;
    bool restored_ = false;
    ViewSettings written_;  // what the file holds (or the defaults it stands for)
};

}  // namespace korvane
