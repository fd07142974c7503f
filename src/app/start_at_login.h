// "开机自动启动": a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by default) that starts this program's
// window in the notification area when the user logs in.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace korvane {

// What the entry starts: the program, on the data folder given to the window (none: the
// program's default folder).
struct StartCommand {
    QString program;                  // absolute
    std::optional<QString> data_dir;  // absolute
};

// The running program on the folder it was given, if it was given one.
StartCommand running_start_command(const std::optional<QString>& data_dir);

// The entry's file; empty when there is neither $XDG_CONFIG_HOME nor a home folder.
QString start_at_login_file();
bool starts_at_login();

// The entry's text: Exec is the program with --hidden (and --data-dir), quoted as desktop
// entries want.
QByteArray start_at_login_entry(const StartCommand& command);

// Writes (on) or removes (off) the entry; a folder that does not exist yet is made. On failure
// false and, in `error`, why.
bool set_start_at_login(bool on, const StartCommand& command, QString* error = nullptr);

}  // namespace korvane
