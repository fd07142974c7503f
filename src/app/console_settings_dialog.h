// The dialog "网页控制台": whether the window serves the web console and on which address,
// where it is served now, and the access token (shown on request, copied, or replaced, which
// ends every session). OK writes 配置.ini's section 网页控制台 and hands the settings on:
//
//     if (auto s = edit_console_settings(data_dir, console_url, window)) apply(*s);
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>

#include "console/console_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace korvane {

class Dialogs;

class ConsoleSettingsDialog final : public QDialog {
    Q_OBJECT
  public:
    // `serving` says where the console is served now (empty when it is not).
    ConsoleSettingsDialog(std::filesystem::path data_dir, const QString& serving,
                          QWidget* parent = nullptr);
    // Where messages go (a message box by default); must outlive the dialog.
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }
    ConsoleSettings settings() const;
    // "换新令牌": after a yes, a new token in the file.
    void replace_token();
    // OK: an address that is not one is said and the dialog stays; so is a failed write.
    void accept() override;

  signals:
    void settings_saved(const korvane::ConsoleSettings& settings);

  private:
    void say(const char* utf8, const QString& detail = {});
    void show_token(const std::string& token);

    const std::filesystem::path data_dir_;
    Dialogs* dialogs_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* token_ = nullptr;
};

std::optional<ConsoleSettings> edit_console_settings(const std::filesystem::path& data_dir,
                                                     const QString& serving, QWidget* parent);

}  // namespace korvane
