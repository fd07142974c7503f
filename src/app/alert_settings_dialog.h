// The dialog "提醒设置": desktop and sound alerts, which events alert (失效, 恢复, 失败), the
// failure streak that counts as a failure, the coupon and sales lines, the report's time,
// and the five push channels, a tab each (push_channel_page.h) with its own test message.
// Opened with the values of 配置.ini (section 提醒设置); OK writes them there and
// hands them on through settings_saved(), for the caller to apply. Beside them "开机自动启动",
// which shows whether the autostart entry is there and, on OK, writes or removes it:
//
//     if (auto s = edit_alert_settings(data_dir, command, window)) alerts.apply_settings(*s);
#pragma once

#include <QDialog>
#include <filesystem>
#include <optional>

#include <array>

#include "alerts/alert_settings.h"
#include "app/start_at_login.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace korvane {

class Dialogs;
class PushChannelPage;

class AlertSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit AlertSettingsDialog(std::filesystem::path data_dir,
                                 StartCommand start_command = running_start_command(std::nullopt),
                                 QWidget* parent = nullptr);
    // Ends a test message still on its way (within a few tens of milliseconds).
    ~AlertSettingsDialog() override;

    // Where a failed save is reported (a message box by default); must outlive the dialog.
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

    // The settings as the controls show them.
    AlertSettings settings() const;
    void show_settings(const AlertSettings& settings);

    // The tab of channel 0 … 4.
    PushChannelPage* channel_page(int index) const;

    // OK: writes the settings and the autostart entry; on failure says why and stays open.
    void accept() override;

  signals:
    void settings_saved(const korvane::AlertSettings& settings);

  private:
    const std::filesystem::path data_dir_;
    const StartCommand start_command_;
    Dialogs* dialogs_ = nullptr;

    QCheckBox* desktop_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QCheckBox* on_gone_ = nullptr;
    QCheckBox* on_back_ = nullptr;
    QCheckBox* on_failed_ = nullptr;
    AlertSettings shown_;  // as read, for what has no field here
    QSpinBox* failure_threshold_ = nullptr;
    QSpinBox* low_coupon_percent_ = nullptr;
    QSpinBox* sales_surge_units_ = nullptr;
    QLineEdit* report_time_ = nullptr;
    QTabWidget* channel_tabs_ = nullptr;
    std::array<PushChannelPage*, kMaxPushChannels> channel_pages_{};
    QLabel* file_notice_ = nullptr;
    QCheckBox* start_at_login_ = nullptr;
};

// Opens the dialog modally; the settings written when the user chose OK and the save
// succeeded, nullopt otherwise.
std::optional<AlertSettings> edit_alert_settings(
    const std::filesystem::path& data_dir,
    const StartCommand& start_command = running_start_command(std::nullopt),
    QWidget* parent = nullptr);

}  // namespace korvane
