// The alert settings dialog.
#include "app/alert_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "alerts/alert_settings_file.h"
#include "alerts/push_post.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/settings_dialog_foot.h"
#include "files/file_failure_text.h"
#include "pacing/time_window.h"
#include "text/code_page.h"

namespace korvane {
namespace {

constexpr const auto& kChannels = kPushChannels;

QCheckBox* check_box(QWidget* parent, const char* name) {
    return named(new QCheckBox(QString::fromUtf8(name), parent), name);
}

}  // namespace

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
    failure_threshold_->setRange(1, kMaxFailureThreshold);
    failure_threshold_->setSuffix(QString::fromUtf8(" 次"));
    form->addRow(QString::fromUtf8("连续检测失败："), failure_threshold_);

    low_coupon_percent_ = named(new QSpinBox(this), "余券提醒");
    low_coupon_percent_->setRange(0, 100);
    low_coupon_percent_->setSuffix(QString::fromUtf8(" %"));
    low_coupon_percent_->setSpecialValueText(QString::fromUtf8("不提醒"));
    low_coupon_percent_->setToolTip(
        QString::fromUtf8("剩余优惠券不多于券总数量的这个比例时提醒一次"));
    form->addRow(QString::fromUtf8("优惠券将领完："), low_coupon_percent_);

    sales_surge_units_ = named(new QSpinBox(this), "销量激增");
    sales_surge_units_->setRange(0, kMaxSalesSurge);
    sales_surge_units_->setSuffix(QString::fromUtf8(" 件"));
    sales_surge_units_->setSpecialValueText(QString::fromUtf8("不提醒"));
    sales_surge_units_->setToolTip(QString::fromUtf8("两次检测之间月销增加这么多时提醒"));
    form->addRow(QString::fromUtf8("销量激增："), sales_surge_units_);

    report_time_ = named(new QLineEdit(this), "日报时间");
    report_time_->setPlaceholderText(QString::fromUtf8("如 22:00；不填则不发日报"));
    report_time_->setToolTip(QString::fromUtf8(
        "每天这个时间把日报发到勾了“推送日报”的渠道：中午 12:00 前的时间报前一天全天，"
        "之后的报当天到这个时间"));
    form->addRow(QString::fromUtf8("日报时间："), report_time_);

    channel_ = named(new QComboBox(this), "推送方式");
    for (PushChannel c : kChannels)
        channel_->addItem(to_qstring(push_channel_name(c)));
    form->addRow(QString::fromUtf8("推送方式："), channel_);

    url_ = named(new QLineEdit(this), "推送地址");
    url_->setMinimumWidth(380);
    url_->setToolTip(QString::fromUtf8(
        "机器人的 Webhook 地址；Server酱、PushPlus、Bark、Telegram 留空时用其默认服务器；"
        "邮件为 SMTP 服务器，如 smtp.example.com（587 端口，STARTTLS）或 smtp.example.com:465"));
    form->addRow(QString::fromUtf8("推送地址："), url_);

    secret_ = named(new QLineEdit(this), "推送密钥");
    secret_->setEchoMode(QLineEdit::Password);
    secret_->setPlaceholderText(QString::fromUtf8("钉钉、飞书加签时填写"));
    secret_->setToolTip(QString::fromUtf8(
        "钉钉、飞书的加签密钥；Server酱的 SendKey，PushPlus 的 token，Bark 的设备 key，"
        "Telegram 的 bot token；邮件服务器的密码或授权码"));
    form->addRow(QString::fromUtf8("推送密钥："), secret_);

    recipient_ = named(new QLineEdit(this), "推送收件人");
    recipient_->setPlaceholderText(
        QString::fromUtf8("Telegram 的 chat ID；邮件的收件地址（可多个）"));
    form->addRow(QString::fromUtf8("推送收件人："), recipient_);

    account_ = named(new QLineEdit(this), "推送账号");
    account_->setPlaceholderText(QString::fromUtf8("邮件：登录服务器的账号（不需登录时留空）"));
    form->addRow(QString::fromUtf8("推送账号："), account_);

    sender_ = named(new QLineEdit(this), "推送发件人");
    sender_->setPlaceholderText(QString::fromUtf8("邮件：发件地址"));
    form->addRow(QString::fromUtf8("推送发件人："), sender_);

    takes_report_ = check_box(this, "推送日报");
    form->addRow(QString(), takes_report_);

    test_button_ = named(new QPushButton(QString::fromUtf8("发送测试消息"), this), "发送测试消息");
    test_result_ = named(new QLabel(this), "测试结果");
    test_result_->setWordWrap(true);
    auto* test = new QHBoxLayout;
    test->addWidget(test_button_);
    test->addWidget(test_result_, 1);
    layout->addLayout(test);
    connect(test_button_, &QPushButton::clicked, this, &AlertSettingsDialog::send_test_message);

    start_at_login_ = check_box(this, "开机自动启动");
    start_at_login_->setToolTip(
        QString::fromUtf8("登录桌面时在通知区域启动本软件（数据文件夹同现在）"));
    start_at_login_->setChecked(starts_at_login());
    layout->addWidget(start_at_login_);

    file_notice_ = add_settings_foot(this, layout);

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
    const int channel = channel_->currentIndex();
    PushChannelSettings& first = s.channels[0];
    first.channel = channel >= 0 && channel < static_cast<int>(std::size(kChannels))
                        ? kChannels[channel]
                        : PushChannel::none;
    first.url = to_text(url_->text());
    first.secret = to_text(secret_->text());
    first.recipient = to_text(recipient_->text());
    first.account = to_text(account_->text());
    first.sender = to_text(sender_->text());
    first.daily_report = takes_report_->isChecked();
    s.report_minute = parse_clock_minute(to_text(report_time_->text()));
    return s;
}

void AlertSettingsDialog::show_settings(const AlertSettings& s) {
    shown_ = s;
    desktop_->setChecked(s.desktop);
    sound_->setChecked(s.sound);
    on_gone_->setChecked(s.on_coupon_gone);
    on_back_->setChecked(s.on_coupon_back);
    on_failed_->setChecked(s.on_check_failed);
    failure_threshold_->setValue(s.failure_threshold);
    low_coupon_percent_->setValue(s.low_coupon_percent);
    sales_surge_units_->setValue(s.sales_surge_units);
    for (int i = 0; i < static_cast<int>(std::size(kChannels)); ++i) {
        if (kChannels[i] == s.channels[0].channel) channel_->setCurrentIndex(i);
    }
    url_->setText(to_qstring(s.channels[0].url));
    secret_->setText(to_qstring(s.channels[0].secret));
    recipient_->setText(to_qstring(s.channels[0].recipient));
    account_->setText(to_qstring(s.channels[0].account));
    sender_->setText(to_qstring(s.channels[0].sender));
    takes_report_->setChecked(s.channels[0].daily_report);
    report_time_->setText(s.report_minute ? to_qstring(clock_minute_text(*s.report_minute))
                                          : QString());
}

void AlertSettingsDialog::send_test_message() {
    if (test_running()) return;
    test_button_->setEnabled(false);
    test_result_->setText(QString::fromUtf8("正在发送…"));
    test_running_ = true;
    jobs_.start(
        [target = push_target(settings().channels[0])](const JobLink& job) {
            return korvane::send_test_message(target, job.cancel_flag());
        },
        [this](const DeliveryResult& result) { show_test_result(result); });
}

void AlertSettingsDialog::show_test_result(const DeliveryResult& result) {
    test_running_ = false;
    test_result_->setText(QString::fromUtf8("测试结果：") + to_qstring(describe_delivery(result)));
    test_button_->setEnabled(true);
    emit test_finished(result);
}

void AlertSettingsDialog::accept() {
    QtDialogs fallback_dialogs;
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback_dialogs;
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
    emit settings_saved(s);
    QDialog::accept();
}

std::optional<AlertSettings> edit_alert_settings(const std::filesystem::path& data_dir,
                                                 const StartCommand& start_command,
                                                 QWidget* parent) {
    AlertSettingsDialog dialog(data_dir, start_command, parent);
    std::optional<AlertSettings> saved;
    QObject::connect(&dialog, &AlertSettingsDialog::settings_saved,
                     [&saved](const AlertSettings& s) { saved = s; });
    dialog.exec();
    return saved;
}

}  // namespace korvane
