// "开机自动启动": the autostart entry's file and text, the box in "提醒设置" that writes and
// removes it through the window, and the window's start with --hidden, with and without a
// notification area.
#include "app/start_at_login.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/alert_settings_dialog.h"
#include "app/main_window.h"
#include "app/tray_icon.h"
#include "support/qt/window_fixture.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length (unset when `value` is null).
class EnvOverride {
  public:
    // Saves the current value before changing it, so the destructor can put back exactly what was
    // there; a null value unsets the variable instead of setting an empty string.
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvOverride() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    // Empty when the variable was unset at construction, which makes the destructor unset it
    // again.
    std::optional<std::string> old_;
};

// An unreadable or missing file gives an empty string, the same as an empty file.
QString file_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Returns the text after the five-character prefix of the first line starting with "Exec=", or an
// empty string when no line starts with it.
QString exec_line(const QString& entry) {
    for (const QString& line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec="))) return line.mid(5);
    return {};
}

// Only an absolute XDG_CONFIG_HOME is used: unset, empty and relative values all fall back to
// $HOME/.config.
TEST(StartAtLoginFile, InTheConfigFolderOrTheHomesDotConfig) {
    const struct {
        const char* config;
        const char* home;
        const char* file;
    } cases[] = {
        {"/cfg/x", "/home/u", "/cfg/x/autostart/korvane-monitor.desktop"},
        {nullptr, "/home/u", "/home/u/.config/autostart/korvane-monitor.desktop"},
        {"", "/home/u", "/home/u/.config/autostart/korvane-monitor.desktop"},
        {"relative/cfg", "/home/u", "/home/u/.config/autostart/korvane-monitor.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        EnvOverride config("XDG_CONFIG_HOME", c.config);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(start_at_login_file().toStdString(), c.file);
    }
}

TEST(StartAtLoginEntry, ExecStartsTheProgramHiddenQuotedAsLaunchersRead) {
    const struct {
        const char* program;
        const char* data_dir;  // null: the default folder
        const char* exec;      // as written in the file
    } cases[] = {
        {"/usr/bin/korvane-monitor", nullptr, "/usr/bin/korvane-monitor --hidden"},
        {"/opt/km/korvane-monitor", "/home/u/数据",
         "/opt/km/korvane-monitor --hidden --data-dir /home/u/数据"},
        {"/opt/my apps/korvane-monitor", "/d/a b",
         "\"/opt/my apps/korvane-monitor\" --hidden --data-dir \"/d/a b\""},
        // Inside quotes ", `, $ and \ take a backslash, which the file's own escaping doubles;
        // a percent sign is doubled.
        {"/o/k$x`y\"z\\w", "/d/100%",
         "\"/o/k\\\\$x\\\\`y\\\\\"z\\\\\\\\w\" --hidden --data-dir \"/d/100%%\""},
    };
    // The cases trace the quoting: a plain path stays bare, even with Chinese characters; an
    // argument with a space is quoted; without a data folder --data-dir is left out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        StartCommand command{QString::fromUtf8(c.program), std::nullopt};
        if (c.data_dir) command.data_dir = QString::fromUtf8(c.data_dir);
        const QString entry = QString::fromUtf8(start_at_login_entry(command));
        EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
        EXPECT_EQ(exec_line(entry).toStdString(), c.exec);
        // Each key is matched as a whole line of the entry, not as a substring.
        for (const char* line : {"Type=Application", "Name=Korvane Monitor",
                                 "X-GNOME-Autostart-enabled=true", "Terminal=false"})
            EXPECT_TRUE(entry.split(QLatin1Char('\n')).contains(QString::fromUtf8(line))) << line;
    }
}

TEST(StartAtLoginEntry, TheWrittenFileIsAValidDesktopEntry) {
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Skipped rather than failed on machines without the validator.
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    test::TempDir config("autostart");
    // Pointing XDG_CONFIG_HOME at a temporary folder keeps the written entry out of the user's own
    // autostart folder.
    EnvOverride home("XDG_CONFIG_HOME", config.path().c_str());
    for (const char* program : {"/usr/bin/korvane-monitor", "/o/my apps/k$x`y\"z\\w%"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(
            set_start_at_login(true, {QString::fromUtf8(program), QStringLiteral("/d/a b")}));
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validator, {start_at_login_file()});
        ASSERT_TRUE(check.waitForFinished(20000));
        // The message after << is built only when the check fails, so on success the output is
        // still unread for the next check.
        EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
        // It reports problems on its output even where it ends with 0.
        EXPECT_EQ(check.readAll().toStdString(), "");
    }
}

TEST(StartAtLoginEntry, OnWritesTheFileInAFolderItMakesAndOffRemovesIt) {
    test::TempDir config("autostart");
    // The folder does not exist yet, so turning the entry on must create every missing level.
    EnvOverride home("XDG_CONFIG_HOME", (config.path() / "new" / "cfg").c_str());
    const StartCommand command{QStringLiteral("/usr/bin/korvane-monitor"), std::nullopt};
    EXPECT_FALSE(starts_at_login());
    ASSERT_TRUE(set_start_at_login(true, command));
    EXPECT_TRUE(starts_at_login());
    // The file holds exactly the bytes that start_at_login_entry gives for the same command.
    EXPECT_EQ(file_text(start_at_login_file()).toUtf8(), start_at_login_entry(command));
    ASSERT_TRUE(set_start_at_login(false, command));
    EXPECT_FALSE(starts_at_login());
    EXPECT_TRUE(set_start_at_login(false, command)) << "nothing to remove is no failure";
}

TEST(StartAtLoginEntry, TheRunningProgramIsTheCommandWithAnAbsoluteFolder) {
    const StartCommand plain = running_start_command(std::nullopt);
    EXPECT_EQ(plain.program, QCoreApplication::applicationFilePath());
    EXPECT_FALSE(plain.data_dir.has_value());
    // A relative data folder is resolved against the current folder when the command is built.
    const StartCommand given = running_start_command(QStringLiteral("rel/dir"));
    ASSERT_TRUE(given.data_dir.has_value());
    EXPECT_EQ(*given.data_dir, QDir::current().absoluteFilePath(QStringLiteral("rel/dir")));
}

// The box in the window's "提醒设置", as the user reaches it from the status panel.
class StartAtLoginBoxTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        open_window();
        // The data folder in the start command is the fixture's dir(), which is why the Exec line
        // checked below ends with it.
        window().set_start_command(
            {QStringLiteral("/opt/km/korvane-monitor"), QString::fromStdString(dir().string())});
    }
    // Opens "提醒设置…", runs `step` on the dialog, and returns once the dialog is closed.
    void with_settings(const std::function<void(AlertSettingsDialog&)>& step) {
        // Set only when the dialog was found and `step` finished; it is checked after click
        // returns.
        bool ran = false;
        // Queued before the click, it runs once the dialog's modal loop is processing events,
        // because the click does not return until the dialog closes.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<AlertSettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog did not open";
                return;
            }
            // Message boxes go to the fixture's dialogs_, which records them in messages instead
            // of showing them.
            dialog->set_dialogs(&dialogs_);
            step(*dialog);
            ran = true;
            // Closes a dialog that the step left open, so the click can return.
            if (dialog->isVisible()) dialog->reject();
        });
        named<QPushButton>("提醒设置按钮")->click();
        EXPECT_TRUE(ran);
    }
    static QCheckBox* box(AlertSettingsDialog& d) {
        return d.findChild<QCheckBox*>(QString::fromUtf8("开机自动启动"));
    }
    static void press_ok(AlertSettingsDialog& d) {
        d.findChild<QDialogButtonBox*>(QStringLiteral("buttons"))
            ->button(QDialogButtonBox::Ok)
            ->click();
    }

    // config_ is declared before env_, so it exists when env_ reads its path and is removed only
    // after env_ restores the variable.
    test::TempDir config_{"autostart"};
    EnvOverride env_{"XDG_CONFIG_HOME", config_.path().c_str()};
};

TEST_F(StartAtLoginBoxTest, TheBoxWritesAndRemovesTheEntryAndShowsWhetherItIsThere) {
    with_settings([](AlertSettingsDialog& d) {
        ASSERT_NE(box(d), nullptr);
        EXPECT_FALSE(box(d)->isChecked());
        box(d)->setChecked(true);
        EXPECT_FALSE(starts_at_login()) << "nothing is written before OK";
        press_ok(d);
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_TRUE(starts_at_login());
    const QString exec = exec_line(file_text(start_at_login_file()));
    EXPECT_EQ(exec.toStdString(), "/opt/km/korvane-monitor --hidden --data-dir " + dir().string());

    with_settings([](AlertSettingsDialog& d) {
        EXPECT_TRUE(box(d)->isChecked());
        box(d)->setChecked(false);
        // Cancel: the unchecked box must not remove the entry.
        d.reject();
    });
    EXPECT_TRUE(starts_at_login()) << "cancel leaves it";

    with_settings([](AlertSettingsDialog& d) {
        box(d)->setChecked(false);
        press_ok(d);
    });
    EXPECT_FALSE(starts_at_login());
    with_settings([](AlertSettingsDialog& d) { EXPECT_FALSE(box(d)->isChecked()); });
    // No step in this test showed a message.
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(StartAtLoginBoxTest, AnEntryThatCannotBeWrittenIsSaidAndTheDialogStaysOpen) {
    // A file where the autostart folder belongs: no process, root included, can write there.
    QFile blocker(QString::fromStdString((config_.path() / "autostart").string()));
    // An empty file is enough; its presence alone blocks the folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    with_settings([](AlertSettingsDialog& d) {
        box(d)->setChecked(true);
        press_ok(d);
        // OK does not close the dialog when writing fails.
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_FALSE(starts_at_login());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    // The message text must begin with this prefix.
    EXPECT_EQ(dialogs_.messages[0].text.rfind(gbk("开机自动启动未能设置："), 0), 0u);
}

// --hidden: the window stays in the notification area where there is one, on the taskbar
// (minimised) where there is none; without it the window shows.
class HiddenStartTest : public test::WindowFixture {};

TEST_F(HiddenStartTest, HiddenGoesToTheNotificationAreaOrElseTheTaskbar) {
    const struct {
        bool hidden;
        bool area;
        bool visible;
        bool minimised;
    } cases[] = {
        {false, true, true, false},
        {false, false, true, false},
        {true, true, false, false},
        {true, false, true, true},
    };
    // Only --hidden with a notification area leaves the window unseen; without an area it shows
    // minimised, and without --hidden it shows normally either way.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hidden) + " " + std::to_string(c.area));
        // Each case opens the window unshown, so show_window_at_start alone decides visibility.
        MainWindow& w = open_window(Shown::no);
        TrayIcon tray;
        // The case, not the real desktop, answers whether a notification area is available.
        tray.set_notification_area_available([&c] { return c.area; });
        show_window_at_start(&w, &tray, c.hidden);
        // Lets the show and minimise requests take effect before the state is read.
        QApplication::processEvents();
        EXPECT_EQ(w.isVisible(), c.visible);
        EXPECT_EQ(w.isMinimized(), c.minimised);
    }
}

}  // namespace
}  // namespace korvane
