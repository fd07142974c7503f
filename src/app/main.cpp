// The program: the window, or the command line when its arguments ask for it.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <optional>
#include <utility>

#include "app/chinese_translations.h"
#include "app/close_prompt_guard.h"
#include "app/desktop_notices.h"
#include "app/exit_signals.h"
#include "app/main_window.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/start_at_login.h"
#include "app/status_panel.h"
#include "app/tray_controller.h"
#include "app/tray_icon.h"
#include "app/window_lock.h"
#include "app/window_summons.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "files/data_dir_choice.h"
#include "host/memory_policy.h"

int main(int argc, char* argv[]) {
    korvane::keep_large_blocks_out_of_the_heap();
    // The command line runs without a display: it is chosen before the toolkit starts.
    if (korvane::wants_command_line(argc, argv)) return korvane::run_command_line(argc, argv);
    QApplication app(argc, argv);
    // The class of the window (X11's WM_CLASS) and its id under Wayland: launchers and docks
    // match them with the desktop entry's StartupWMClass and file name.
    QApplication::setApplicationName(QStringLiteral("korvane-monitor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane-monitor"));
    korvane::install_chinese_translations();
    // Before the data directory's lock: from here on a stop signal waits for the window.
    korvane::ExitSignals exit_signals;

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption data_dir_option(
        QStringLiteral("data-dir"),
        QStringLiteral("Directory of the settings, list and history files."),
        QStringLiteral("DIR"));
    parser.addOption(data_dir_option);
    const QCommandLineOption hidden_option(
        QStringLiteral("hidden"),
        QStringLiteral("Start in the notification area (minimised where there is none)."));
    parser.addOption(hidden_option);
    parser.process(app);

    // The command line's rule (files/data_dir_choice.h): the user's folder when the program
    // is installed, made 0700 before anything is written into it.
    const std::string given = QFile::encodeName(parser.value(data_dir_option)).toStdString();
    const korvane::DataDirChoice choice =
        korvane::choose_data_dir(parser.isSet(data_dir_option) ? &given : nullptr);
    korvane::make_user_data_dir(choice);
    const QString dir = QFile::decodeName(QByteArray::fromStdString(choice.dir.string()));
    QDir().mkpath(dir);
    const QByteArray native = QFile::encodeName(QDir(dir).absolutePath());

    const std::filesystem::path data_dir(native.toStdString());
    korvane::QtDialogs lock_dialogs;
    // A stop signal while the refusal is on screen closes it: the program ends as refused.
    exit_signals.act_with([](int) {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    const korvane::WindowLock lock = korvane::lock_data_dir_for_window(
        data_dir, lock_dialogs, [&data_dir] { return korvane::summon_running_window(data_dir); });
    if (lock.handed_over) return 0;
    if (lock.lock.status() == korvane::DataDirLockStatus::kBusy) return 2;
    exit_signals.act_with({});
    // Listening before the window is built: a second window that comes meanwhile waits in the
    // socket's queue and is answered once the window is up.
    korvane::SummonsListener summons(data_dir, {});

    korvane::TrayIcon tray;  // before the window, so it outlives it
    korvane::MainWindow window{data_dir};
    korvane::CloseGuard* guard = korvane::install_close_guard(&window, &tray, window.process_end());
    korvane::TrayController tray_controller(&window, &window.tray_menu(), tray,
                                            [guard] { guard->open_prompt(); });
    window.set_tray_step([&tray_controller] { tray_controller.install_tray_icon(); });
    window.add_tray_menu_items();
    window.desktop_notices().set_tray_icon(&tray.system_icon());
    window.set_start_command(korvane::running_start_command(
        parser.isSet(data_dir_option) ? std::optional<QString>(dir) : std::nullopt));
    QObject::connect(&window.status_panel(), &korvane::StatusPanel::summary_changed,
                     &tray_controller, &korvane::TrayController::set_summary);
    tray_controller.set_summary(korvane::to_qstring(window.status_panel().summary()));
    window.run_creation_sequence();
    korvane::show_window_at_start(&window, &tray, parser.isSet(hidden_option));
    summons.set_show([&window] { korvane::bring_window_forward(&window); });
    // A stop signal ends the program as the close prompt's exit choice does; a second one
    // while the table is being kept changes nothing.
    bool ending = false;
    exit_signals.act_with([&tray, &ending, end = window.process_end()](int) {
        if (std::exchange(ending, true)) return;
        tray.remove_icon();
        korvane::run_process_end(end);
    });
    return QApplication::exec();
}
