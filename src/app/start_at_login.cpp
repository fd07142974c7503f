// The autostart desktop entry of the window.
#include "app/start_at_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace korvane {
namespace {

// One argument of Exec: quoted when it holds anything a launcher would split or expand.
QString exec_argument(const QString& arg) {
    // Characters an argument may hold without quotes. Any other ASCII character, such as a space,
    // forces quotes; non-ASCII characters never do.
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:=@");
    // An empty argument is quoted ("") so that it still counts as one argument instead of
    // vanishing.
    bool quote = arg.isEmpty();
    for (const QChar c : arg)
        quote |= c.unicode() < 0x80 && !plain.contains(c);
    QString out;
    if (quote) out += QLatin1Char('"');
    for (const QChar c : arg) {
        // Inside quotes these four take a backslash; a percent sign is a field code unless
        // doubled, quoted or not.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%')) out += QLatin1Char('%');
        out += c;
    }
    if (quote) out += QLatin1Char('"');
    return out;
}

// A string value of the entry: backslashes are escapes there too, and a line break would end
// the key.
QString entry_value(const QString& value) {
    // This runs over the whole Exec line after exec_argument has quoted it, so a backslash added
    // there is doubled again here. A `$` inside quotes becomes \$ and then \\$ in the file.
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

StartCommand running_start_command(const std::optional<QString>& data_dir) {
    StartCommand command;
    // The path is made absolute so the entry does not depend on the folder the login session
    // starts in.
    command.program = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    // A relative data folder is resolved against the current folder now, because at login it would
    // be resolved against another.
    if (data_dir) command.data_dir = QDir(*data_dir).absolutePath();
    return command;
}

QString start_at_login_file() {
    // The variable's bytes are decoded with the local file name encoding.
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    // freedesktop.org's base directory rules ignore a relative $XDG_CONFIG_HOME.
    if (config.isEmpty() || QDir::isRelativePath(config)) {
        const QString home = QDir::homePath();
        // With neither variable nor home folder the result is empty; the other functions treat
        // that as "no entry possible".
        if (home.isEmpty()) return {};
        config = home + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart/korvane-monitor.desktop");
}

bool starts_at_login() {
    const QString file = start_at_login_file();
    // The entry counts as on whenever the file exists as a regular file. Its content is not read,
    // so an entry for another program path still reads as on.
    return !file.isEmpty() && QFileInfo(file).isFile();
}

QByteArray start_at_login_entry(const StartCommand& command) {
    QStringList exec{exec_argument(command.program), QStringLiteral("--hidden")};
    // --data-dir is added only when a folder was given; otherwise the started program uses its
    // default folder.
    if (command.data_dir) exec << QStringLiteral("--data-dir") << exec_argument(*command.data_dir);
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Korvane Monitor\n"
                             "Name[zh_CN]=Korvane跑单监视器\n"
                             "Comment=Watches products and their shop coupons\n"
                             "Comment[zh_CN]=监视商品及其店铺优惠券\n"
                             "Icon=korvane-monitor\n"
                             "Exec=") +
                         entry_value(exec.join(QLatin1Char(' '))) +
                         QStringLiteral(
                             "\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n");
    // The entry is written as UTF-8, which the Chinese Name and Comment values need.
    return text.toUtf8();
}

bool set_start_at_login(bool on, const StartCommand& command, QString* error) {
    const QString file = start_at_login_file();
    // Every failure returns through this lambda, so `error` is written only on failure and may be
    // null.
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (file.isEmpty()) return fail(QString::fromUtf8("找不到用户的主目录"));
    if (!on) {
        // Turning off succeeds when the file is already absent; only a failed removal of an
        // existing file is an error.
        if (!QFileInfo::exists(file) || QFile::remove(file)) return true;
        return fail(file + QString::fromUtf8("：") + QFile(file).errorString());
    }
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // fails here.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(QFileInfo(file).absolutePath() + QString::fromUtf8("：无法创建文件夹"));
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(start_at_login_entry(command)) < 0 ||
        !out.commit())
        return fail(file + QString::fromUtf8("：") + out.errorString());
    return true;
}

}  // namespace korvane
