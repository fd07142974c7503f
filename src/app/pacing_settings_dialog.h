// The dialog "检测设置": how politely the monitor checks (the gap between requests to one host,
// the checking hours, how often rows whose coupon ran out are checked, the phrases that mark a
// throttled page) and the quiet hours of the alerts. Opened with the values of 配置.ini; OK
// refuses a time window that is not one, asks before quiet hours that last all day, writes the
// settings and hands them on through settings_saved(), for the caller to apply:
//
//     if (auto s = edit_pacing_settings(dir, dialogs, window)) monitor.apply_pacing_settings(*s);
#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>

#include "host/dialogs.h"
#include "pacing/pacing_settings.h"

class QLabel;
class QLineEdit;
class QSpinBox;

namespace korvane {

class PacingSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit PacingSettingsDialog(std::filesystem::path data_dir, QWidget* parent = nullptr);

    // Where refusals, questions and a failed save go (message boxes by default); must outlive
    // the dialog.
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // The settings as the controls show them; a valid time window in its usual form.
    PacingSettings settings() const;
    void show_settings(const PacingSettings& settings);

    // OK: a refused window, a declined all-day quiet time or a failed write keeps it open.
    void accept() override;

  signals:
    void settings_saved(const korvane::PacingSettings& settings);

  private:
    MessageAnswer say(const Text& text, MessageButtons buttons);
    // True when the field holds no window or a valid one; otherwise says why it is refused
    // and puts the cursor there.
    bool window_accepted(QLineEdit* field, const char* name);
    // True unless the quiet hours last all day and the user would rather change them.
    bool quiet_hours_confirmed();

    const std::filesystem::path data_dir_;
    Dialogs* dialogs_ = nullptr;

    QSpinBox* request_gap_ = nullptr;
    QLineEdit* checking_hours_ = nullptr;
    QSpinBox* passes_after_gone_ = nullptr;
    QLabel* passes_hint_ = nullptr;
    QLineEdit* throttle_phrases_ = nullptr;
    QLineEdit* quiet_hours_ = nullptr;
    QLabel* file_notice_ = nullptr;
};

// Opens the dialog modally; the settings written when the user chose OK and the save
// succeeded, nullopt otherwise. `dialogs` null: message boxes.
std::optional<PacingSettings> edit_pacing_settings(const std::filesystem::path& data_dir,
                                                   Dialogs* dialogs, QWidget* parent = nullptr);

}  // namespace korvane
