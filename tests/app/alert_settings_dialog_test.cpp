// The alert settings dialog: loading 配置.ini, writing the 提醒设置 keys (byte for byte, owner
// only with a secret, never over a file it could not read) and the test message against a
// loopback webhook.
#include "app/alert_settings_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "alerts/alert_settings_file.h"
#include "app/push_channel_page.h"
#include "app/qt_text.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/host_doubles.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

template <class W>
W* control(QWidget* dialog, const char* name) {
    // Finds a descendant by type and object name. A missing one is reported by name as a non-fatal
    // failure, and null is returned.
    W* w = dialog->findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The tab of channel `index` (0 … 4).
PushChannelPage* tab(AlertSettingsDialog* dialog, int index = 0) {
    // Pages are named after push_section(index). Checking channel_page(index) as well shows that
    // both ways of reaching a tab give the same page.
    auto* page = dialog->findChild<PushChannelPage*>(to_qstring(push_section(index)));
    EXPECT_NE(page, nullptr) << index;
    EXPECT_EQ(page, dialog->channel_page(index));
    return page;
}

bool checked(QWidget* dialog, const char* name) {
    return control<QCheckBox>(dialog, name)->isChecked();
}

QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Each test has its own temporary directory for the settings file. dialogs_ stands in for message
// boxes and records every message shown.
class AlertSettingsDialogTest : public ::testing::Test {
  protected:
    fs::path settings_file() const { return settings_file_path(dir_.path()); }
    void write_settings(const std::string& utf8) {
        // The tests write their files as UTF-8 literals, stored as GBK bytes, the form the
        // comparisons below use.
        ASSERT_TRUE(write_file_atomically(settings_file(), gbk_from_utf8(utf8)));
    }
    Bytes settings_bytes() const {
        Bytes bytes;
        // The result of read_file is not checked; callers compare the bytes directly.
        read_file(settings_file(), bytes);
        return bytes;
    }
    mode_t settings_mode() const {
        struct stat st {};
        ::stat(settings_file().c_str(), &st);
        // Masking with 07777 drops the file-type bits, so the mode can be compared with 0600 or
        // 0644.
        return st.st_mode & 07777;
    }
    std::unique_ptr<AlertSettingsDialog> open() {
        // The dialog reads the directory's settings when it is built, so files must be written
        // before open().
        auto dialog = std::make_unique<AlertSettingsDialog>(dir_.path());
        // Set before show(), so messages from then on are recorded in dialogs_.
        dialog->set_dialogs(&dialogs_);
        dialog->show();
        return dialog;
    }
    static void press_ok(AlertSettingsDialog& dialog) {
        // The button box is found by its object name "buttons". The ASSERT only ends this helper,
        // not the calling test.
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttons"));
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Ok)->click();
    }

    test::TempDir dir_{"alert-dialog"};
    ScriptedDialogs dialogs_;
};

TEST_F(AlertSettingsDialogTest, OpensWithTheDefaultsWithoutAFile) {
    auto dialog = open();
    // Without a file, every default applies: the event boxes are ticked, sound is off, the failure
    // count is 3 and the first tab's channel is "无".
    EXPECT_EQ(dialog->objectName(), qs("提醒设置"));
    EXPECT_EQ(dialog->windowTitle(), qs("提醒设置"));
    EXPECT_TRUE(checked(dialog.get(), "桌面提醒"));
    EXPECT_FALSE(checked(dialog.get(), "声音提醒"));
    EXPECT_TRUE(checked(dialog.get(), "失效提醒"));
    EXPECT_TRUE(checked(dialog.get(), "恢复提醒"));
    EXPECT_TRUE(checked(dialog.get(), "失败提醒"));
    EXPECT_EQ(control<QSpinBox>(dialog.get(), "失败次数")->value(), 3);
    auto* channel = control<QComboBox>(tab(dialog.get()), "推送方式");
    EXPECT_EQ(channel->currentText(), qs("无"));
    QStringList channels;
    for (int i = 0; i < channel->count(); ++i)
        channels << channel->itemText(i);
    // The order of the kinds in the list is checked as well as their names.
    EXPECT_EQ(channels, (QStringList{qs("无"), qs("通用"), qs("企业微信"), qs("钉钉"), qs("飞书"),
                                     qs("Server酱"), qs("PushPlus"), qs("Bark"), qs("Telegram"),
                                     qs("邮件")}));
    EXPECT_TRUE(control<QLineEdit>(tab(dialog.get()), "推送地址")->text().isEmpty());
    EXPECT_TRUE(control<QLineEdit>(tab(dialog.get()), "推送密钥")->text().isEmpty());
    EXPECT_EQ(control<QLineEdit>(tab(dialog.get()), "推送密钥")->echoMode(), QLineEdit::Password);
    // The hint stays hidden when the file is simply absent; it shows only for a file that exists
    // but cannot be read.
    EXPECT_FALSE(control<QLabel>(dialog.get(), "设置提示")->isVisible());
}

TEST_F(AlertSettingsDialogTest, LoadsTheFilesValues) {
    // 推送方式, 推送地址 and 推送密钥 under [提醒设置] show on the first tab. The [软件设置] section plays no part in
    // the dialog's values.
    write_settings(
        "[软件设置]\r\n间隔=5\r\n[提醒设置]\r\n桌面提醒=0\r\n声音提醒=1\r\n失效提醒=0\r\n"
        "恢复提醒=1\r\n失败提醒=0\r\n失败次数=7\r\n余券提醒=5\r\n销量激增=300\r\n推送方式=飞书\r\n"
        "推送地址=https://open.feishu.example/hook/abc\r\n推送密钥=s3cret\r\n");
    auto dialog = open();
    EXPECT_FALSE(checked(dialog.get(), "桌面提醒"));
    EXPECT_TRUE(checked(dialog.get(), "声音提醒"));
    EXPECT_FALSE(checked(dialog.get(), "失效提醒"));
    EXPECT_TRUE(checked(dialog.get(), "恢复提醒"));
    EXPECT_FALSE(checked(dialog.get(), "失败提醒"));
    EXPECT_EQ(control<QSpinBox>(dialog.get(), "失败次数")->value(), 7);
    EXPECT_EQ(control<QSpinBox>(dialog.get(), "余券提醒")->value(), 5);
    EXPECT_EQ(control<QSpinBox>(dialog.get(), "销量激增")->value(), 300);
    EXPECT_EQ(control<QComboBox>(tab(dialog.get()), "推送方式")->currentText(), qs("飞书"));
    EXPECT_EQ(control<QLineEdit>(tab(dialog.get()), "推送地址")->text(),
              qs("https://open.feishu.example/hook/abc"));
    EXPECT_EQ(control<QLineEdit>(tab(dialog.get()), "推送密钥")->text(), qs("s3cret"));
}

// Every key is written in the section, in place where it was; every other line stays.
TEST_F(AlertSettingsDialogTest, OkWritesTheKeysKeepingTheRestOfTheFile) {
    // Without the section, the whole section is appended at the end with every key in a fixed
    // order, including an empty 日报时间. With it, existing keys change in place (推送方式 stays first
    // after the comment) and the missing keys follow the section's last key, before its blank
    // line. The first tab's channel keys go into [提醒设置], not a [推送1] section.
    const struct {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"no section yet", "[软件设置]\r\n间隔=5\r\n",
         "[软件设置]\r\n间隔=5\r\n[提醒设置]\r\n桌面提醒=0\r\n声音提醒=1\r\n失效提醒=1\r\n"
         "恢复提醒=0\r\n失败提醒=1\r\n失败次数=12\r\n余券提醒=0\r\n销量激增=80\r\n日报时间=\r\n"
         "推送方式=钉钉\r\n"
         "推送地址=https://oapi.example/robot/send?access_token=t1\r\n推送密钥=SEC1\r\n"},
        {"section with some keys",
         "[提醒设置]\r\n; 注释\r\n推送方式=无\r\n桌面提醒=1\r\n\r\n[软件设置]\r\n间隔=5\r\n",
         "[提醒设置]\r\n; 注释\r\n推送方式=钉钉\r\n桌面提醒=0\r\n声音提醒=1\r\n失效提醒=1\r\n"
         "恢复提醒=0\r\n失败提醒=1\r\n失败次数=12\r\n余券提醒=0\r\n销量激增=80\r\n日报时间=\r\n"
         "推送地址=https://oapi.example/robot/send?access_token=t1\r\n推送密钥=SEC1\r\n"
         "\r\n[软件设置]\r\n间隔=5\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the file and opens a fresh dialog, so one case's output never feeds
        // the next.
        write_settings(c.before);
        auto dialog = open();
        control<QCheckBox>(dialog.get(), "桌面提醒")->setChecked(false);
        control<QCheckBox>(dialog.get(), "声音提醒")->setChecked(true);
        control<QCheckBox>(dialog.get(), "恢复提醒")->setChecked(false);
        control<QSpinBox>(dialog.get(), "失败次数")->setValue(12);
        control<QSpinBox>(dialog.get(), "余券提醒")->setValue(0);
        control<QSpinBox>(dialog.get(), "销量激增")->setValue(80);
        control<QComboBox>(tab(dialog.get()), "推送方式")->setCurrentText(qs("钉钉"));
        control<QLineEdit>(tab(dialog.get()), "推送地址")
            ->setText(qs("https://oapi.example/robot/send?access_token=t1"));
        control<QLineEdit>(tab(dialog.get()), "推送密钥")->setText(qs("SEC1"));
        // The spy is made before OK, so the single emission during the press is caught.
        QSignalSpy saved(dialog.get(), &AlertSettingsDialog::settings_saved);
        press_ok(*dialog);

        // A byte-for-byte comparison, so CRLF line ends and GBK encoding are both checked.
        EXPECT_EQ(settings_bytes(), gbk_from_utf8(c.after));
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        ASSERT_EQ(saved.count(), 1);
        const auto s = saved.at(0).at(0).value<AlertSettings>();
        // channels[0] is the first tab; the kind is read back as the enum, not its label.
        EXPECT_EQ(s.channels[0].channel, PushChannel::dingtalk);
        EXPECT_EQ(s.failure_threshold, 12);
        EXPECT_EQ(s.low_coupon_percent, 0);
        EXPECT_EQ(s.sales_surge_units, 80);
        EXPECT_FALSE(s.desktop);
        EXPECT_TRUE(dialogs_.messages.empty());
    }
}

// A tab per channel, titled with its kind, showing only the fields the kind uses.
TEST_F(AlertSettingsDialogTest, ATabPerChannelWithTheFieldsOfItsKind) {
    // Only 推送1 and 推送4 have a kind, so only their titles carry the kind's label; 推送1 is index 0.
    write_settings("[推送1]\r\n推送方式=飞书\r\n[推送4]\r\n推送方式=邮件\r\n");
    auto dialog = open();
    auto* tabs = control<QTabWidget>(dialog.get(), "推送渠道");
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles, (QStringList{qs("推送1 飞书"), qs("推送2"), qs("推送3"), qs("推送4 邮件"),
                                   qs("推送5")}));
    control<QComboBox>(tab(dialog.get(), 1), "推送方式")->setCurrentText(qs("Bark"));
    // The title follows the combo box at once, without saving.
    EXPECT_EQ(tabs->tabText(1), qs("推送2 Bark"));

    const struct {
        const char* kind;
        // One character per field, in the order listed, '1' when visible: Telegram's "11100" shows
        // address, key and recipient, and hides account and sender.
        const char* shown;  // of 推送地址, 推送密钥, 推送收件人, 推送账号, 推送发件人
    } cases[] = {
        {"无", "00000"},       {"通用", "10000"},     {"企业微信", "10000"}, {"钉钉", "11000"},
        {"Server酱", "11000"}, {"Telegram", "11100"}, {"邮件", "11111"},
    };
    // Tab 2 has nothing in the file, so only the kinds set here decide its fields.
    PushChannelPage* page = tab(dialog.get(), 2);
    control<QLineEdit>(page, "推送收件人")->setText(qs("42"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        control<QComboBox>(page, "推送方式")->setCurrentText(qs(c.kind));
        std::string shown;
        for (const char* field : {"推送地址", "推送密钥", "推送收件人", "推送账号", "推送发件人"})
            shown += control<QLineEdit>(page, field)->isVisibleTo(page) ? '1' : '0';
        EXPECT_EQ(shown, c.shown);
    }
    EXPECT_EQ(control<QLineEdit>(page, "推送收件人")->text(), qs("42"))
        << "a hidden field keeps what was typed";
}

// Each tab writes its own section: its events as ticked ("无" when none is, nothing when
// all are), and a channel for the report alone.
TEST_F(AlertSettingsDialogTest, EachTabWritesItsChannel) {
    write_settings("[软件设置]\r\n间隔=5\r\n");
    auto dialog = open();
    PushChannelPage* urgent = tab(dialog.get(), 1);
    control<QComboBox>(urgent, "推送方式")->setCurrentText(qs("通用"));
    control<QLineEdit>(urgent, "推送地址")->setText(qs("https://hook.example/urgent"));
    // With these five unticked, only coupon_gone and coupon_low remain, as 推送事件 below shows.
    for (const char* kind :
         {"coupon_back", "check_failed", "sales_surge", "throttled", "throttle_over"})
        control<QCheckBox>(urgent, kind)->setChecked(false);
    PushChannelPage* report = tab(dialog.get(), 2);
    control<QComboBox>(report, "推送方式")->setCurrentText(qs("Server酱"));
    control<QLineEdit>(report, "推送密钥")->setText(qs("SCT1"));
    // Every event kind is unticked and only the report is kept, which writes 推送事件=无 with 推送日报=1.
    for (const AlertKind kind : kPushEventKinds)
        control<QCheckBox>(report, std::string(alert_kind_name(kind)).c_str())->setChecked(false);
    control<QCheckBox>(report, "推送日报")->setChecked(true);
    press_ok(*dialog);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);

    const Text file = read_settings_file(dir_.path()).content;
    // Returns one section from its header up to the next '[' or the end of the file, or empty text
    // when the header is missing.
    const auto section = [&](const char* name) {
        const Text head = gbk_from_utf8(std::string("[") + name + "]\r\n");
        const size_t at = file.find(head);
        if (at == Text::npos) return Text{};
        const size_t end = file.find('[', at + head.size());
        return file.substr(at, end == Text::npos ? Text::npos : end - at);
    };
    // Tab index 1 writes [推送2]. The empty key is still written as "推送密钥=".
    EXPECT_EQ(section("推送2"),
              gbk_from_utf8("[推送2]\r\n推送方式=通用\r\n推送地址=https://hook.example/urgent\r\n"
                            "推送密钥=\r\n推送事件=coupon_gone coupon_low\r\n推送日报=0\r\n"));
    EXPECT_EQ(section("推送3"),
              gbk_from_utf8("[推送3]\r\n推送方式=Server酱\r\n推送地址=\r\n推送密钥=SCT1\r\n"
                            "推送事件=无\r\n推送日报=1\r\n"));
    // Tab index 3 has kind "无".
    EXPECT_EQ(section("推送4"), Text{}) << "an unused channel writes nothing";

    const AlertSettings back = read_alert_settings(dir_.path()).settings;
    // channels[1] takes the two kinds left ticked and not the report, since its report box stayed
    // off.
    EXPECT_TRUE(back.channels[1].takes(AlertKind::coupon_low));
    EXPECT_FALSE(back.channels[1].takes(AlertKind::check_failed));
    EXPECT_FALSE(back.channels[1].takes(AlertKind::daily_report));
    EXPECT_FALSE(back.channels[2].takes(AlertKind::coupon_gone));
    EXPECT_TRUE(back.channels[2].takes(AlertKind::daily_report));
    EXPECT_FALSE(back.channels[0].events.has_value()) << "all ticked: every kind";

    // Opened again, the tabs show what was written.
    auto again = open();
    EXPECT_FALSE(checked(tab(again.get(), 2), "coupon_gone"));
    EXPECT_TRUE(checked(tab(again.get(), 2), "推送日报"));
    EXPECT_TRUE(checked(tab(again.get(), 1), "coupon_low"));
    EXPECT_FALSE(checked(tab(again.get(), 1), "throttled"));
    // The dialog's settings equal what was read from the file, so writing and reading again loses
    // nothing.
    EXPECT_EQ(again->settings(), back);
}

// The report time is a time of day or nothing; the first channel's report box is its
// 推送日报. A time that is none is refused with the dialog left open and the file untouched.
TEST_F(AlertSettingsDialogTest, ReportTimeAndTheFirstChannelsReportFlag) {
    write_settings("[提醒设置]\r\n日报时间=21:30\r\n[推送1]\r\n推送方式=通用\r\n推送日报=1\r\n");
    auto dialog = open();
    auto* time = control<QLineEdit>(dialog.get(), "日报时间");
    // 21:30 from [提醒设置] shows in the time box, and 推送日报=1 from [推送1] shows on the first tab.
    EXPECT_EQ(time->text(), qs("21:30"));
    EXPECT_TRUE(checked(tab(dialog.get()), "推送日报"));

    const Bytes before = settings_bytes();
    // 25:00 is refused: one message, the dialog not accepted, and the file's bytes as they were.
    time->setText(qs("25:00"));
    press_ok(*dialog);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_NE(dialogs_.messages[0].text.find(gbk("日报时间须是")), std::string::npos);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(settings_bytes(), before);

    // Full-width digits as an input method types them.
    time->setText(qs("８：０５"));
    control<QCheckBox>(tab(dialog.get()), "推送日报")->setChecked(false);
    QSignalSpy saved(dialog.get(), &AlertSettingsDialog::settings_saved);
    press_ok(*dialog);
    ASSERT_EQ(saved.count(), 1);
    const auto s = saved.at(0).at(0).value<AlertSettings>();
    // The time is kept in minutes after midnight: 8:05 gives 8 × 60 + 5 = 485. The full-width
    // colon is read like ':'.
    EXPECT_EQ(s.report_minute, 8 * 60 + 5);
    EXPECT_FALSE(s.channels[0].daily_report);
    const AlertSettings back = read_alert_settings(dir_.path()).settings;
    EXPECT_EQ(back.report_minute, 8 * 60 + 5);
    EXPECT_FALSE(back.channels[0].daily_report);
}

// The file is reset to 0644 in each case, so a change to 0600 can be seen. An address alone or a
// secret alone makes it 0600; with neither, it stays 0644.
TEST_F(AlertSettingsDialogTest, AFileWithASecretIsTheOwnersOnly) {
    const struct {
        const char* name;
        const char* url;
        const char* secret;
        mode_t mode;
    } cases[] = {
        {"address", "https://hook.example/x", "", 0600},
        {"secret", "", "SEC1", 0600},
        {"neither", "", "", 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_settings("[软件设置]\r\n间隔=5\r\n");
        ASSERT_EQ(::chmod(settings_file().c_str(), 0644), 0);
        auto dialog = open();
        control<QLineEdit>(tab(dialog.get()), "推送地址")->setText(qs(c.url));
        control<QLineEdit>(tab(dialog.get()), "推送密钥")->setText(qs(c.secret));
        press_ok(*dialog);
        EXPECT_EQ(settings_mode(), c.mode);
    }
    // A new file with a secret is never readable by others, not even for a moment.
    fs::remove(settings_file());
    auto dialog = open();
    control<QLineEdit>(tab(dialog.get()), "推送密钥")->setText(qs("SEC1"));
    press_ok(*dialog);
    EXPECT_EQ(settings_mode(), 0600u);
}

// A settings file that exists but cannot be read is left alone: the dialog says so on
// opening, and OK reports the failure and stays open.
TEST_F(AlertSettingsDialogTest, AnUnreadableFileIsNeverReplaced) {
    // The header followed by kProfileFileLimit + 10 bytes of ';' goes past the size limit, so the
    // existing file cannot be read.
    const Bytes too_large = "[软件设置]\r\n" + std::string(kProfileFileLimit + 10, ';');
    ASSERT_TRUE(write_file_atomically(settings_file(), too_large));
    auto dialog = open();
    EXPECT_TRUE(control<QLabel>(dialog.get(), "设置提示")->isVisible());
    control<QLineEdit>(tab(dialog.get()), "推送地址")->setText(qs("https://hook.example/x"));
    QSignalSpy saved(dialog.get(), &AlertSettingsDialog::settings_saved);
    press_ok(*dialog);
    // The file is unchanged, no settings_saved is emitted, and the dialog stays open with a 提示
    // message.
    EXPECT_EQ(settings_bytes(), too_large);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].title, gbk("提示"));
    EXPECT_EQ(dialogs_.messages[0].text.rfind(gbk("提醒设置未能保存："), 0), 0u);
}

// The modal form the window uses: the settings when saved with OK, nothing when cancelled.
TEST_F(AlertSettingsDialogTest, EditReturnsTheSavedSettings) {
    // edit_alert_settings runs the dialog modally and blocks. The step is therefore queued with
    // singleShot(0), so it runs inside the dialog's own event loop. It finds the visible top-level
    // AlertSettingsDialog and fails the test if there is none.
    const auto when_open = [](std::function<void(AlertSettingsDialog*)> step) {
        QTimer::singleShot(0, [step] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<AlertSettingsDialog*>(w);
                if (dialog && dialog->isVisible()) return step(dialog);
            }
            ADD_FAILURE() << "the dialog did not open";
        });
    };
    when_open([](AlertSettingsDialog* d) {
        control<QSpinBox>(d, "失败次数")->setValue(9);
        press_ok(*d);
    });
    // OK returns the saved settings and writes 失败次数=9 to the file.
    const auto saved = edit_alert_settings(dir_.path());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->failure_threshold, 9);
    EXPECT_NE(read_settings_file(dir_.path()).content.find(gbk("失败次数=9")), Text::npos);

    when_open([](AlertSettingsDialog* d) {
        control<QSpinBox>(d, "失败次数")->setValue(4);
        // reject() gives no value, and the file keeps the 9 written before.
        d->reject();
    });
    EXPECT_FALSE(edit_alert_settings(dir_.path()).has_value());
    EXPECT_EQ(read_alert_settings(dir_.path()).settings.failure_threshold, 9);
}

// A reply with a status and body, held back by delay before it is sent; the default delay is zero.
Reply answer(int status, std::string body, std::chrono::milliseconds delay = {}) {
    Reply r = Reply::with_status(status, std::move(body));
    r.delay = delay;
    return r;
}

// The test message goes out from a worker with the address and secret as typed (not yet
// saved); the button waits for the answer, which the dialog then shows.
TEST_F(AlertSettingsDialogTest, TestMessageShowsTheAnswer) {
    // The 200 ms delay keeps the answer from arriving before the button's disabled state is
    // checked. The "无" case has an address typed but sends nothing. The DingTalk cases check the
    // request's target only as a prefix, because the signed URL appends the timestamp and sign
    // after access_token=t1.
    const struct {
        const char* name;
        const char* channel;
        Reply reply;
        const char* shown;
        size_t requests;
    } cases[] = {
        {"delivered", "钉钉",
         answer(200, "{\"errcode\":0,\"errmsg\":\"ok\"}", std::chrono::milliseconds(200)),
         "测试结果：已送达", 1},
        {"robot error", "钉钉", answer(200, "{\"errcode\":310000,\"errmsg\":\"sign not match\"}"),
         "测试结果：机器人错误 310000：sign not match", 1},
        {"server error", "通用", answer(500, "busy"), "测试结果：HTTP 状态 500", 1},
        {"no channel", "无", answer(200, ""), "测试结果：未设置推送方式或推送地址", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
        ASSERT_TRUE(server.running());
        auto dialog = open();
        control<QComboBox>(tab(dialog.get()), "推送方式")->setCurrentText(qs(c.channel));
        control<QLineEdit>(tab(dialog.get()), "推送地址")
            ->setText(QString::fromStdString(server.url("/robot/send?access_token=t1")));
        control<QLineEdit>(tab(dialog.get()), "推送密钥")->setText(qs("SEC1"));
        auto* button = control<QPushButton>(tab(dialog.get()), "发送测试消息");
        QSignalSpy finished(tab(dialog.get()), &PushChannelPage::test_finished);
        button->click();
        EXPECT_FALSE(button->isEnabled());
        // Waits up to 10 s for the page's test_finished, after which the button is enabled again
        // and the result label is set.
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(control<QLabel>(tab(dialog.get()), "测试结果")->text(), qs(c.shown));
        ASSERT_EQ(server.request_count(), c.requests);
        if (c.requests) {
            const RecordedRequest r = server.last_request();
            EXPECT_EQ(r.method, "POST");
            EXPECT_EQ(r.target.rfind("/robot/send?access_token=t1", 0), 0u) << r.target;
        }
        // Only OK writes the file.
        EXPECT_FALSE(fs::exists(settings_file()));
    }
}

// Each tab's button sends through its own channel and shows the answer on its own tab.
TEST_F(AlertSettingsDialogTest, EachTabSendsItsOwnTestMessage) {
    // Both tabs use the same kind with their own servers, so the request counts show which tab's
    // address was used.
    LoopbackServer first([](const RecordedRequest&) { return answer(200, ""); });
    LoopbackServer third([](const RecordedRequest&) { return answer(500, "busy"); });
    auto dialog = open();
    for (const auto& [index, server] : {std::pair<int, LoopbackServer*>{0, &first}, {2, &third}}) {
        PushChannelPage* page = tab(dialog.get(), index);
        control<QComboBox>(page, "推送方式")->setCurrentText(qs("通用"));
        control<QLineEdit>(page, "推送地址")->setText(QString::fromStdString(server->url("/")));
    }
    PushChannelPage* page = tab(dialog.get(), 2);
    QSignalSpy finished(page, &PushChannelPage::test_finished);
    control<QPushButton>(page, "发送测试消息")->click();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(control<QLabel>(page, "测试结果")->text(), qs("测试结果：HTTP 状态 500"));
    EXPECT_EQ(third.request_count(), 1u);
    EXPECT_EQ(first.request_count(), 0u);
    // The first tab's result label stays empty: the answer shows only on the tab that sent.
    EXPECT_TRUE(control<QLabel>(tab(dialog.get(), 0), "测试结果")->text().isEmpty());
}

// Closing the dialog while the test message waits for a silent server ends it promptly.
TEST_F(AlertSettingsDialogTest, ClosingDuringTheTestMessageDoesNotWait) {
    // The server accepts the connection and never answers, so the worker stays blocked in its
    // request.
    LoopbackServer server(
        [](const RecordedRequest&) { return Reply::failing(test::Fault::never_reply); });
    auto dialog = open();
    control<QComboBox>(tab(dialog.get()), "推送方式")->setCurrentText(qs("通用"));
    control<QLineEdit>(tab(dialog.get()), "推送地址")
        ->setText(QString::fromStdString(server.url("/")));
    control<QPushButton>(tab(dialog.get()), "发送测试消息")->click();
    // Waiting for the request makes sure the send is in flight when the dialog is destroyed.
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(5)));
    const auto t0 = std::chrono::steady_clock::now();
    dialog.reset();
    // Destroying the dialog must end the pending send within 2 s rather than wait for a reply that
    // never comes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
}  // namespace korvane
