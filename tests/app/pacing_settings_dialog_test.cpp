// The polite checking settings dialog: the file's values shown, OK writing both sections and
// keeping every other line, time windows refused or written in their usual form, the question
// before all-day quiet hours, a file that cannot be written, and the window's button and tray
// item that open it and hand its settings to the monitor.
#include "app/pacing_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/text_fit.h"
#include "app/tray_controller.h"
#include "app/tray_icon.h"
#include "app/window_layout.h"
#include "files/file_io.h"
#include "shell/profile_file.h"
#include "shell/settings_file.h"
#include "support/file_faults.h"
#include "support/host_doubles.h"
#include "support/qt/window_fixture.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// When the control is missing, a non-fatal failure naming it is recorded. Whatever was found, null
// included, is still returned.
template <class W>
W* control(QWidget* dialog, const char* name) {
    W* w = dialog->findChild<W*>(qs(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QSpinBox* spin(QWidget* dialog, const char* name) {
    return control<QSpinBox>(dialog, name);
}

QLineEdit* line(QWidget* dialog, const char* name) {
    return control<QLineEdit>(dialog, name);
}

// OK is clicked through the box named "buttons", so the dialog's own handling of OK runs, checks
// included.
void press_ok(QDialog& dialog) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// rfind from position 0 matches only at the start, so this is a prefix test on GBK byte strings.
bool starts_with(const Text& text, const Text& start) {
    return text.rfind(start, 0) == 0;
}

class PacingSettingsDialogTest : public ::testing::Test {
  protected:
    fs::path settings_file() const { return settings_file_path(dir_.path()); }
    void write_settings(const std::string& utf8) {
        // The literals are UTF-8, and the file is stored as GBK, the form the settings code reads.
        ASSERT_TRUE(write_file_atomically(settings_file(), gbk_from_utf8(utf8)));
    }
    // A missing file leaves the bytes empty; read_file's result is not checked.
    Bytes settings_bytes() const {
        Bytes bytes;
        read_file(settings_file(), bytes);
        return bytes;
    }
    // Each call builds a new dialog that reads the file as it is at that moment. Its message boxes
    // go to dialogs_.
    std::unique_ptr<PacingSettingsDialog> open() {
        auto dialog = std::make_unique<PacingSettingsDialog>(dir_.path());
        dialog->set_dialogs(&dialogs_);
        dialog->show();
        return dialog;
    }

    // One directory lasts for the whole test, so files written by earlier loop cases remain for
    // later ones.
    test::TempDir dir_{"pacing-dialog"};
    ScriptedDialogs dialogs_;
};

TEST_F(PacingSettingsDialogTest, ShowsTheFilesValues) {
    const struct {
        const char* name;
        const char* file;  // nullptr: no file
        int gap;
        const char* hours;
        int passes;
        const char* passes_hint;
        const char* phrases;
        const char* quiet;
    } cases[] = {
        {"no file", nullptr, 1000, "", 1, "优惠券领光的行每轮都检测", "", ""},
        {"every key",
         "[检测设置]\r\n限流标记=请完成安全验证|访问过于频繁\r\n请求间隔毫秒=2500\r\n"
         "检测时段=08:00-23:30\r\n领光后检测间隔=4\r\n[提醒设置]\r\n免打扰时段=22:00-07:00\r\n",
         2500, "08:00-23:30", 4, "优惠券领光的行每 4 轮检测一次", "请完成安全验证|访问过于频繁",
         "22:00-07:00"},
        // Numbers out of range take their defaults; a window that is not one is shown as
        // written, for the user to put right.
        {"values the program cannot use",
         "[检测设置]\r\n请求间隔毫秒=70000\r\n领光后检测间隔=0\r\n检测时段=明天\r\n", 1000, "明天",
         1, "优惠券领光的行每轮都检测", "", ""},
    };
    // Each case writes its file over the last one. The "no file" case relies on nothing having
    // been written yet, so it must stay first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file) write_settings(c.file);
        auto dialog = open();
        EXPECT_EQ(dialog->objectName(), qs("检测设置"));
        EXPECT_EQ(dialog->windowTitle(), qs("检测设置"));
        EXPECT_EQ(spin(dialog.get(), "请求间隔毫秒")->value(), c.gap);
        EXPECT_EQ(line(dialog.get(), "检测时段")->text(), qs(c.hours));
        EXPECT_EQ(spin(dialog.get(), "领光后检测间隔")->value(), c.passes);
        // The hint follows the pass count: 1 reads as checking every pass, and 4 as once every 4
        // passes.
        EXPECT_EQ(control<QLabel>(dialog.get(), "领光后检测说明")->text(), qs(c.passes_hint));
        EXPECT_EQ(line(dialog.get(), "限流标记")->text(), qs(c.phrases));
        EXPECT_EQ(line(dialog.get(), "免打扰时段")->text(), qs(c.quiet));
        // 设置提示 stays hidden whenever the file is absent or could be read.
        EXPECT_FALSE(control<QLabel>(dialog.get(), "设置提示")->isVisible());
    }
}

TEST_F(PacingSettingsDialogTest, TheFieldsTakeOnlyTheirRanges) {
    auto dialog = open();
    // The gap runs from 0 to 60000 ms and the passes from 1 to 1000. The 70000 and 0 in the file
    // above fall back to 1000 and 1.
    EXPECT_EQ(spin(dialog.get(), "请求间隔毫秒")->minimum(), 0);
    EXPECT_EQ(spin(dialog.get(), "请求间隔毫秒")->maximum(), 60000);
    EXPECT_EQ(spin(dialog.get(), "领光后检测间隔")->minimum(), 1);
    EXPECT_EQ(spin(dialog.get(), "领光后检测间隔")->maximum(), 1000);
    EXPECT_EQ(spin(dialog.get(), "领光后检测间隔")->suffix(), qs(" 轮"));
}

// Every key goes to its section, in place where it was; every other line stays as it was.
TEST_F(PacingSettingsDialogTest, OkWritesTheSettingsKeepingTheRestOfTheFile) {
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"no sections yet", "; 注释\r\n[软件设置]\r\n间隔=5\r\n",
         "; 注释\r\n[软件设置]\r\n间隔=5\r\n[检测设置]\r\n限流标记=请完成安全验证|访问过于频繁\r\n"
         "请求间隔毫秒=2500\r\n检测时段=08:00-23:30\r\n领光后检测间隔=3\r\n[提醒设置]\r\n"
         "免打扰时段=22:00-07:00\r\n"},
        {"sections with other keys",
         "[检测设置]\r\n检测时段=09:00-18:00\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n推送方式=钉钉\r\n"
         "\r\n[软件设置]\r\n间隔=5\r\n",
         "[检测设置]\r\n检测时段=08:00-23:30\r\n限流标记=请完成安全验证|访问过于频繁\r\n"
         "请求间隔毫秒=2500\r\n领光后检测间隔=3\r\n\r\n[提醒设置]\r\n桌面提醒=0\r\n推送方式="
         "钉钉\r\n"
         "免打扰时段=22:00-07:00\r\n\r\n[软件设置]\r\n间隔=5\r\n"},
    };
    // Both cases must read this back, whatever else their files hold.
    PacingSettings wanted;
    wanted.request_gap_ms = 2500;
    wanted.checking_hours = "08:00-23:30";
    wanted.passes_after_gone = 3;
    wanted.throttle_phrases = gbk("请完成安全验证|访问过于频繁");
    wanted.quiet_hours = "22:00-07:00";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is replaced, so each case starts from its own contents.
        write_settings(c.before);
        auto dialog = open();
        spin(dialog.get(), "请求间隔毫秒")->setValue(2500);
        line(dialog.get(), "检测时段")->setText(qs("08:00-23:30"));
        spin(dialog.get(), "领光后检测间隔")->setValue(3);
        line(dialog.get(), "限流标记")->setText(qs("请完成安全验证|访问过于频繁"));
        line(dialog.get(), "免打扰时段")->setText(qs("22:00-07:00"));
        // The spy is attached before OK, so the one emission is counted.
        QSignalSpy saved(dialog.get(), &PacingSettingsDialog::settings_saved);
        press_ok(*dialog);

        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(dialogs_.messages.empty());
        // The whole file is compared. In the second case 检测时段 is replaced where it stood, and the
        // new keys follow inside the section, ahead of the blank line that ends it.
        EXPECT_EQ(utf8_from_gbk(settings_bytes()), c.after);
        const PacingSettingsRead read = read_pacing_settings(dir_.path());
        EXPECT_EQ(read.state, FileState::read);
        EXPECT_EQ(read.settings, wanted);
        ASSERT_EQ(saved.count(), 1);
        // The signal carries the same settings that were written, so its listener does not need to
        // reread the file.
        EXPECT_EQ(saved[0][0].value<PacingSettings>(), wanted);
    }
}

// A valid window is written in its usual form whatever way it was typed; one that is not a
// window is refused naming its field, nothing is written and the dialog stays.
TEST_F(PacingSettingsDialogTest, TimeWindowsAreWrittenInTheirUsualFormOrRefused) {
    // Full-width colons and tilde, spaces and an unpadded hour all normalise: 22:00-7:00 becomes
    // 22:00-07:00. A blank or all-space entry is stored as empty. An hour of 25, a single time,
    // words and minute 60 are refused.
    const struct {
        const char* field;
        const char* typed;
        const char* written;  // nullptr: refused
    } cases[] = {
        {"检测时段", "8：00～23：30", "08:00-23:30"},
        {"检测时段", " 09:15 - 17:45 ", "09:15-17:45"},
        {"检测时段", "", ""},
        {"免打扰时段", "22:00-7:00", "22:00-07:00"},
        {"免打扰时段", "  ", ""},
        {"检测时段", "25:00-08:00", nullptr},
        {"检测时段", "08:00", nullptr},
        {"免打扰时段", "晚上十点到早上七点", nullptr},
        {"免打扰时段", "22:00-07:60", nullptr},
    };
    // The file's gap of 500 lets each case show that other keys survive both a save and a refusal.
    const std::string before = "[检测设置]\r\n请求间隔毫秒=500\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " \"" + c.typed + "\"");
        write_settings(before);
        // dialogs_ lives for the whole test, so its messages are cleared per case to count only
        // this case's box.
        dialogs_.messages.clear();
        auto dialog = open();
        line(dialog.get(), c.field)->setText(qs(c.typed));
        QSignalSpy saved(dialog.get(), &PacingSettingsDialog::settings_saved);
        press_ok(*dialog);

        const PacingSettings read = read_pacing_settings(dir_.path()).settings;
        if (c.written) {
            EXPECT_TRUE(dialogs_.messages.empty());
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(saved.count(), 1);
            const Text& value =
                qs(c.field) == qs("检测时段") ? read.checking_hours : read.quiet_hours;
            EXPECT_EQ(value, c.written);
            EXPECT_EQ(read.request_gap_ms, 500);
        } else {
            ASSERT_EQ(dialogs_.messages.size(), 1u);
            const ScriptedDialogs::Shown& said = dialogs_.messages[0];
            EXPECT_EQ(said.title, gbk("提示"));
            EXPECT_EQ(said.buttons, MessageButtons::ok);
            EXPECT_TRUE(starts_with(said.text, gbk_from_utf8(c.field))) << utf8_from_gbk(said.text);
            // The refusal starts with the field's name and ends with the text as typed, both
            // compared as GBK.
            EXPECT_TRUE(said.text.ends_with(gbk_from_utf8(c.typed))) << utf8_from_gbk(said.text);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(saved.count(), 0);
            // A refused entry leaves the file byte for byte as it was written.
            EXPECT_EQ(utf8_from_gbk(settings_bytes()), before);
        }
    }
}

// Quiet hours that end where they start last all day: the user is asked, and "no" goes back
// to the dialog. Checking hours that last all day need no question: that is checking always.
TEST_F(PacingSettingsDialogTest, AllDayQuietHoursAreAskedAbout) {
    // 00:00-24:00 counts as all day, just as 08:00-08:00 does, while 23:00-23:01 is one minute and
    // asks nothing.
    const struct {
        const char* field;
        const char* typed;
        std::optional<MessageAnswer> answer;  // nullopt: no question
        bool saved;
    } cases[] = {
        {"免打扰时段", "08:00-08:00", MessageAnswer::yes, true},
        {"免打扰时段", "08:00-08:00", MessageAnswer::no, false},
        {"免打扰时段", "00:00-24:00", MessageAnswer::no, false},
        {"免打扰时段", "23:00-23:01", std::nullopt, true},
        {"检测时段", "08:00-08:00", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        write_settings("[软件设置]\r\n间隔=5\r\n");
        const Bytes before = settings_bytes();
        dialogs_.messages.clear();
        // answers queues the replies ScriptedDialogs gives to questions; a case without a question
        // leaves it empty.
        dialogs_.answers.clear();
        if (c.answer) dialogs_.answers.push_back(*c.answer);
        auto dialog = open();
        line(dialog.get(), c.field)->setText(qs(c.typed));
        QSignalSpy saved(dialog.get(), &PacingSettingsDialog::settings_saved);
        press_ok(*dialog);

        if (c.answer) {
            ASSERT_EQ(dialogs_.messages.size(), 1u);
            EXPECT_EQ(dialogs_.messages[0].buttons, MessageButtons::yes_no);
            const std::string said = utf8_from_gbk(dialogs_.messages[0].text);
            EXPECT_NE(said.find("免打扰时段"), std::string::npos) << said;
            EXPECT_NE(said.find("全天"), std::string::npos) << said;
        } else {
            EXPECT_TRUE(dialogs_.messages.empty());
        }
        EXPECT_EQ(saved.count(), c.saved ? 1 : 0);
        // The dialog closes exactly when it saved.
        EXPECT_EQ(dialog->isVisible(), !c.saved);
        if (c.saved) {
            const PacingSettings read = read_pacing_settings(dir_.path()).settings;
            // Each accepted entry is already in its usual form, so it must read back exactly as
            // typed.
            EXPECT_EQ(qs(c.field) == qs("检测时段") ? read.checking_hours : read.quiet_hours,
                      c.typed);
        } else {
            EXPECT_EQ(settings_bytes(), before);
        }
    }
}

// A settings file that cannot be read is never replaced (the dialog says so on opening), and
// one whose write fails is left as it was: OK says why and the dialog stays open.
TEST_F(PacingSettingsDialogTest, ASettingsFileThatCannotBeWrittenIsSaidAndTheDialogStays) {
    const struct {
        const char* name;
        bool too_large;
        const char* failing_call;  // nullptr: none
    } cases[] = {
        {"unreadable", true, nullptr},
        {"the write fails", false, "fsync"},
        {"the rename fails", false, "rename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // kProfileFileLimit plus 10 bytes of ';' is past the limit, so the file counts as
        // unreadable and the notice shows as soon as the dialog opens.
        const Bytes before = c.too_large
                                 ? "[软件设置]\r\n" + std::string(kProfileFileLimit + 10, ';')
                                 : gbk_from_utf8("[检测设置]\r\n请求间隔毫秒=500\r\n");
        ASSERT_TRUE(write_file_atomically(settings_file(), before));
        dialogs_.messages.clear();
        auto dialog = open();
        EXPECT_EQ(control<QLabel>(dialog.get(), "设置提示")->isVisible(), c.too_large);
        spin(dialog.get(), "请求间隔毫秒")->setValue(4000);
        QSignalSpy saved(dialog.get(), &PacingSettingsDialog::settings_saved);
        {
            // The faults last only for the OK press: fsync or rename fail with EIO during the
            // save. Leaving the block ends them before the file is read back.
            std::optional<test::FileFaults> faults;
            if (c.failing_call) faults.emplace().fail_always(c.failing_call, EIO);
            press_ok(*dialog);
        }
        // In all three cases the file is unchanged: an unreadable file is never replaced, and a
        // failed atomic write leaves the old one.
        EXPECT_EQ(settings_bytes(), before);
        EXPECT_EQ(saved.count(), 0);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(dialogs_.messages[0].title, gbk("提示"));
        EXPECT_TRUE(starts_with(dialogs_.messages[0].text, gbk("检测设置未能保存：")))
            << utf8_from_gbk(dialogs_.messages[0].text);
    }
}

// The dialog as the user reaches it from the window: the status panel's button or the tray
// menu's item, its boxes in the window's dialogs, and what it saves handed to the monitor.
class PacingSettingsWindowTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        open_window();
        // The controller is given the window's tray menu and an empty callback.
        // add_tray_menu_items then adds the window's own entries, 检测设置 among them.
        tray_controller_ =
            std::make_unique<TrayController>(window_.get(), &window_->tray_menu(), tray_, [] {});
        window_->add_tray_menu_items();
    }
    void TearDown() override {
        // The controller is released before the window fixture tears the window down.
        tray_controller_.reset();
        WindowFixture::TearDown();
    }

    // Finds the item by its shown text, or returns nullptr when none has it.
    QAction* tray_item(const char* text) {
        for (QAction* a : window_->tray_menu().actions()) {
            if (a->text() == qs(text)) return a;
        }
        return nullptr;
    }

    // Opens the dialog the way `opener` does, runs `step` on it and returns once it is
    // closed (cancelled after the step when the step left it open).
    void with_dialog(const std::function<void()>& opener,
                     const std::function<void(PacingSettingsDialog&)>& step) {
        bool ran = false;
        // The dialog is modal, so opener() blocks. The zero-delay timer fires inside the dialog's
        // event loop and finds it as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<PacingSettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "the dialog did not open";
                return;
            }
            step(*dialog);
            ran = true;
            // Rejecting a dialog that the step left open ends the modal loop, so opener() can
            // return.
            if (dialog->isVisible()) dialog->reject();
        });
        opener();
        // False when the timer found no modal dialog, or when the step never ran.
        EXPECT_TRUE(ran);
    }

    TrayIcon tray_;
    std::unique_ptr<TrayController> tray_controller_;
};

TEST_F(PacingSettingsWindowTest, TheButtonAndTheTrayItemOpenItAndOkAppliesItsSettings) {
    auto* button = named<QPushButton>("检测设置按钮");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), qs("检测设置…"));
    EXPECT_TRUE(button->isVisible());
    ASSERT_NE(tray_item("检测设置"), nullptr);

    const struct {
        const char* name;
        std::function<void()> open;
        int gap;
    } openers[] = {
        {"button", [&] { button->click(); }, 2200},
        {"tray item", [&] { tray_item("检测设置")->trigger(); }, 3300},
    };
    // The two openers save different gaps, so the second check proves its own save reached the
    // controller rather than the first one's.
    for (const auto& o : openers) {
        SCOPED_TRACE(o.name);
        // Starting from the controller's current settings keeps the keys this dialog does not
        // change.
        PacingSettings wanted = controller().pacing_settings();
        wanted.request_gap_ms = o.gap;
        wanted.checking_hours = "07:30-22:00";
        wanted.throttle_phrases = gbk("请稍后再试");
        with_dialog(o.open, [&](PacingSettingsDialog& d) {
            EXPECT_EQ(d.parent(), window_.get());
            spin(&d, "请求间隔毫秒")->setValue(o.gap);
            line(&d, "检测时段")->setText(qs("07:30-22:00"));
            line(&d, "限流标记")->setText(qs("请稍后再试"));
            press_ok(d);
            EXPECT_FALSE(d.isVisible());
        });
        // The controller and the file must both hold the saved settings once the dialog has
        // closed.
        EXPECT_EQ(controller().pacing_settings(), wanted);
        EXPECT_EQ(read_pacing_settings(dir()).settings, wanted);
    }
    EXPECT_TRUE(dialogs_.messages.empty());
}

// The panel's four buttons in one row, their texts whole, inside the panel, at the default size and
// at the smallest ones the window takes.
TEST_F(PacingSettingsWindowTest, ThePanelsButtonsFitSideBySide) {
    const char* const in_order[] = {"导出按钮", "检测设置按钮", "提醒设置按钮", "网页控制台按钮"};
    // Checks the default size, 1024 by 600, and the smallest size the window accepts.
    for (const QSize size : {QSize(1034, 661), QSize(1024, 600), minimum_window_size()}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        window_->resize(size);
        QApplication::processEvents();
        QWidget* panel = named<QWidget>("状态面板");
        QRect before;
        for (const char* name : in_order) {
            auto* b = named<QPushButton>(name);
            ASSERT_NE(b, nullptr) << name;
            // Maps each button into panel coordinates. Each must lie inside the panel, share the
            // previous button's top, and start right of its right edge: one row with no overlap.
            const QRect at(b->mapTo(panel, QPoint(0, 0)), b->size());
            EXPECT_TRUE(panel->rect().contains(at)) << name;
            EXPECT_TRUE(text_fits(b)) << name;
            // before is null only for the first button, which has no neighbour to compare with.
            if (!before.isNull()) {
                EXPECT_EQ(at.top(), before.top()) << name;
                EXPECT_GT(at.left(), before.right()) << name;
            }
            before = at;
        }
    }
}

TEST_F(PacingSettingsWindowTest, ARefusalIsSaidInTheWindowsBoxesAndCancelChangesNothing) {
    const PacingSettings before = controller().pacing_settings();
    with_dialog([&] { named<QPushButton>("检测设置按钮")->click(); },
                [&](PacingSettingsDialog& d) {
                    spin(&d, "请求间隔毫秒")->setValue(4000);
                    line(&d, "检测时段")->setText(qs("8点-22点"));
                    press_ok(d);
                    // A refused time window keeps the dialog open, and reject() then cancels it.
                    EXPECT_TRUE(d.isVisible());
                    d.reject();
                });
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_TRUE(starts_with(dialogs_.messages[0].text, gbk("检测时段")));
    // Neither the refused values nor the 4000 set beside them reached the controller.
    EXPECT_EQ(controller().pacing_settings(), before);
    // The file gains no [检测设置] section, so nothing from the cancelled dialog was written.
    EXPECT_EQ(read_settings_file(dir()).content.find(gbk("[检测设置]")), Text::npos);
}

}  // namespace
}  // namespace korvane
