// The alert settings dialog.
#include "app/alert_settings_dialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "alerts/alert_settings_file.h"
#include "app/push_channel_page.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/settings_dialog_foot.h"
#include "files/file_failure_text.h"
#include "pacing/time_window.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Gives the box the same UTF-8 text as its label and as the name handed to named(), so it can be
// looked up by what it says.
QCheckBox* check_box(QWidget* parent, const char* name) {
    return named(new QCheckBox(QString::fromUtf8(name), parent), name);
}

}  // namespace

// Builds every control first, including each channel tab and the autostart box, and only then
// reads the settings file, so show_settings() finds every control it fills.
AlertSettingsDialog::AlertSettingsDialog(std::filesystem::path data_dir, StartCommand start_command,
                                         QWidget* parent)
    : QDialog(parent), data_dir_(std::move(data_dir)), start_command_(std::move(start_command)) {
    setObjectName(QString::fromUtf8("提醒设置"));
    setWindowTitle(QString::fromUtf8("提醒设置"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    desktop_ = check_box(this, "桌面提醒");
    sound_ = check_box(this, "声音提醒");
    auto* how = new QHBoxLayout;
    how->addWidget(desktop_);
    how->addWidget(sound_);
    how->addStretch(1);
    form->addRow(QString::fromUtf8("提醒方式："), how);

    on_gone_ = check_box(this, "失效提醒");
    on_back_ = check_box(this, "恢复提醒");
    on_failed_ = check_box(this, "失败提醒");
    auto* when = new QHBoxLayout;
    when->addWidget(on_gone_);
    when->addWidget(on_back_);
    when->addWidget(on_failed_);
    when->addStretch(1);
    form->addRow(QString::fromUtf8("提醒事件："), when);

    failure_threshold_ = named(new QSpinBox(this), "失败次数");
    // The streak starts at 1, so a streak of zero failures cannot be chosen.
    failure_threshold_->setRange(1, kMaxFailureThreshold);
    failure_threshold_->setSuffix(QString::fromUtf8(" 次"));
    form->addRow(QString::fromUtf8("连续检测失败："), failure_threshold_);

    low_coupon_percent_ = named(new QSpinBox(this), "余券提醒");
    low_coupon_percent_->setRange(0, 100);
    low_coupon_percent_->setSuffix(QString::fromUtf8(" %"));
    // At the range's minimum the spin box shows this text instead of a number: 0 reads "不提醒",
    // while 20 reads "20 %".
    low_coupon_percent_->setSpecialValueText(QString::fromUtf8("不提醒"));
    low_coupon_percent_->setToolTip(
        QString::fromUtf8("剩余优惠券不多于券总数量的这个比例时提醒一次"));
    form->addRow(QString::fromUtf8("优惠券将领完："), low_coupon_percent_);

    sales_surge_units_ = named(new QSpinBox(this), "销量激增");
    sales_surge_units_->setRange(0, kMaxSalesSurge);
    sales_surge_units_->setSuffix(QString::fromUtf8(" 件"));
    // Same pattern as the coupon line: 0 shows "不提醒", and any other value shows with the " 件"
    // suffix.
    sales_surge_units_->setSpecialValueText(QString::fromUtf8("不提醒"));
    sales_surge_units_->setToolTip(QString::fromUtf8("两次检测之间月销增加这么多时提醒"));
    form->addRow(QString::fromUtf8("销量激增："), sales_surge_units_);

    report_time_ = named(new QLineEdit(this), "日报时间");
    report_time_->setPlaceholderText(QString::fromUtf8("如 22:00；不填则不发日报"));
    report_time_->setToolTip(QString::fromUtf8(
        "每天这个时间把日报发到勾了“推送日报”的渠道：中午 12:00 前的时间报前一天全天，"
        "之后的报当天到这个时间"));
    form->addRow(QString::fromUtf8("日报时间："), report_time_);

    channel_tabs_ = named(new QTabWidget(this), "推送渠道");
    // There is one page for each of the kMaxPushChannels channels, and page i sits on tab i. When
    // a page's kind changes, the lambda retitles tab i with that page's new title.
    for (int i = 0; i < kMaxPushChannels; ++i) {
        auto* page = new PushChannelPage(i, channel_tabs_);
        channel_pages_[static_cast<size_t>(i)] = page;
        channel_tabs_->addTab(page, page->title());
        connect(page, &PushChannelPage::kind_changed, this,
                [this, page, i] { channel_tabs_->setTabText(i, page->title()); });
    }
    layout->addWidget(channel_tabs_);

    start_at_login_ = check_box(this, "开机自动启动");
    start_at_login_->setToolTip(
        QString::fromUtf8("登录桌面时在通知区域启动本软件（数据文件夹同现在）"));
    // The box reflects whether the autostart entry exists now, not anything in the settings file.
    // accept() compares against the same query.
    start_at_login_->setChecked(starts_at_login());
    layout->addWidget(start_at_login_);

    file_notice_ = add_settings_foot(this, layout);

    // The values read are shown even when the file could not be read, and show_settings() keeps
    // them in shown_.
    const AlertSettingsRead read = read_alert_settings(data_dir_);
    show_settings(read.settings);
    // Saving would fail the same way: say so before the user changes anything.
    if (read.state == FileState::unreadable)
        show_unreadable_settings(file_notice_, read.failure, "提醒设置");
}

AlertSettingsDialog::~AlertSettingsDialog() = default;

AlertSettings AlertSettingsDialog::settings() const {
    // What the dialog has no field for is kept as it was read.
    AlertSettings s = shown_;
    s.desktop = desktop_->isChecked();
    s.sound = sound_->isChecked();
    s.on_coupon_gone = on_gone_->isChecked();
    s.on_coupon_back = on_back_->isChecked();
    s.on_check_failed = on_failed_->isChecked();
    s.failure_threshold = failure_threshold_->value();
    s.low_coupon_percent = low_coupon_percent_->value();
    s.sales_surge_units = sales_surge_units_->value();
    for (size_t i = 0; i < channel_pages_.size(); ++i)
        s.channels[i] = channel_pages_[i]->settings();
    // The report field's text is parsed into report_minute. accept() has already refused non-empty
    // text that does not parse.
    s.report_minute = parse_clock_minute(to_text(report_time_->text()));
    return s;
}

void AlertSettingsDialog::show_settings(const AlertSettings& s) {
    // Stored first so that settings() can carry over every field this dialog has no control for.
    shown_ = s;
    desktop_->setChecked(s.desktop);
    sound_->setChecked(s.sound);
    on_gone_->setChecked(s.on_coupon_gone);
    on_back_->setChecked(s.on_coupon_back);
    on_failed_->setChecked(s.on_check_failed);
    failure_threshold_->setValue(s.failure_threshold);
    low_coupon_percent_->setValue(s.low_coupon_percent);
    sales_surge_units_->setValue(s.sales_surge_units);
    for (size_t i = 0; i < channel_pages_.size(); ++i)
        channel_pages_[i]->show_settings(s.channels[i]);
    // With no report minute the field is left empty, which accept() treats as sending no report.
    report_time_->setText(s.report_minute ? to_qstring(clock_minute_text(*s.report_minute))
                                          : QString());
}

PushChannelPage* AlertSettingsDialog::channel_page(int index) const {
    // Outside 0 … kMaxPushChannels − 1 the result is null instead of an out-of-range read.
    if (index < 0 || index >= kMaxPushChannels) return nullptr;
    return channel_pages_[static_cast<size_t>(index)];
}

// Steps run in this order: check the report time, write the file, change autostart, then emit and
// close. Each failure shows a message and returns with the dialog still open. If the file was
// written but autostart failed, the file stays written and settings_saved is not emitted.
void AlertSettingsDialog::accept() {
    QtDialogs fallback_dialogs;
    // With no Dialogs set, a QtDialogs on the stack is used for this call only.
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback_dialogs;
    // Trimmed, so a field holding only spaces counts as empty and sends no report.
    const QString report_time = report_time_->text().trimmed();
    if (!report_time.isEmpty() && !parse_clock_minute(to_text(report_time))) {
        dialogs.message(gbk("日报时间须是 0:00 到 23:59 之间的时刻，如 22:00；不发日报时请留空。"),
                        gbk("提示"), MessageButtons::ok);
        report_time_->setFocus();
        return;
    }
    const AlertSettings s = settings();
    const FileResult saved = write_alert_settings(data_dir_, s);
    if (!saved) {
        dialogs.message(gbk("提醒设置未能保存：") + file_failure_text(saved), gbk("提示"),
                        MessageButtons::ok);
        return;
    }
    // Only a change is written: an entry made by hand stays as it is while the box is left.
    if (start_at_login_->isChecked() != starts_at_login()) {
        QString why;
        if (!set_start_at_login(start_at_login_->isChecked(), start_command_, &why)) {
            dialogs.message(to_text(QString::fromUtf8("开机自动启动未能设置：") + why), gbk("提示"),
                            MessageButtons::ok);
            return;
        }
    }
    // Emitted only after both writes succeeded; edit_alert_settings() takes its result from this
    // signal.
    emit settings_saved(s);
    QDialog::accept();
}

std::optional<AlertSettings> edit_alert_settings(const std::filesystem::path& data_dir,
                                                 const StartCommand& start_command,
                                                 QWidget* parent) {
    // The dialog lives on the stack. `saved` stays nullopt unless settings_saved was emitted, so
    // cancelling or closing the window returns nullopt whatever exec() reports.
    AlertSettingsDialog dialog(data_dir, start_command, parent);
    std::optional<AlertSettings> saved;
    QObject::connect(&dialog, &AlertSettingsDialog::settings_saved,
                     [&saved](const AlertSettings& s) { saved = s; });
    dialog.exec();
    return saved;
}

}  // namespace korvane
