// A push channel's tab of the alert settings dialog.
#include "app/push_channel_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "alerts/push_post.h"
#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/settings_dialog_foot.h"

namespace korvane {
namespace {

// Gives the check-box label of each alert kind in kPushEventKinds; a value outside the switch gets
// an empty label.
const char* event_label(AlertKind kind) {
    switch (kind) {
        case AlertKind::coupon_gone:
            return "券失效";
        case AlertKind::coupon_back:
            return "券恢复";
        case AlertKind::check_failed:
            return "检测失败";
        case AlertKind::coupon_low:
            return "余券不多";
        case AlertKind::sales_surge:
            return "销量激增";
        case AlertKind::throttled:
            return "被限流";
        case AlertKind::throttle_over:
            return "限流结束";
        case AlertKind::daily_report:
            return "日报";
    }
    return "";
}

// What 推送地址 and 推送密钥 hold for the kind, as their placeholders say it.
struct KindHints {
    const char* address;
    const char* key;
};

// Gives the placeholder texts of the address and key fields for a channel kind; an empty key hint
// also hides the key row in show_fields_of_kind, so each case that returns "" for its key shows no
// key field.
KindHints kind_hints(PushChannel kind) {
    switch (kind) {
        case PushChannel::none:
            return {"", ""};
        case PushChannel::generic:
            return {"接收 JSON 的地址，如 https://example.com/hook", ""};
        case PushChannel::wecom:
            return {"群机器人的 Webhook 地址", ""};
        case PushChannel::dingtalk:
        case PushChannel::feishu:
            return {"群机器人的 Webhook 地址", "加签时填写"};
        case PushChannel::serverchan:
            return {"留空用默认服务器", "SendKey"};
        case PushChannel::pushplus:
            return {"留空用默认服务器", "token"};
        case PushChannel::bark:
            return {"自建服务器时填写，留空用默认服务器", "设备 key"};
        case PushChannel::telegram:
            return {"留空用默认服务器，或填代理地址", "bot token"};
        case PushChannel::mail:
            return {"SMTP 服务器，如 smtp.example.com（587，STARTTLS）或 smtp.example.com:465",
                    "密码或授权码"};
    }
    return {"", ""};
}

}  // namespace

// The combo gets one entry per kPushChannels element in array order, so the combo index is the
// position in that array; settings() and show_settings() both depend on that mapping.
PushChannelPage::PushChannelPage(int index, QWidget* parent) : QWidget(parent), index_(index) {
    setObjectName(to_qstring(push_section(index)));

    auto* layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    layout->addLayout(form_);

    kind_ = named(new QComboBox(this), "推送方式");
    for (PushChannel c : kPushChannels)
        kind_->addItem(to_qstring(push_channel_name(c)));
    form_->addRow(QString::fromUtf8("推送方式："), kind_);

    url_ = named(new QLineEdit(this), "推送地址");
    url_->setMinimumWidth(380);
    form_->addRow(QString::fromUtf8("推送地址："), url_);

    secret_ = named(new QLineEdit(this), "推送密钥");
    secret_->setEchoMode(QLineEdit::Password);
    form_->addRow(QString::fromUtf8("推送密钥："), secret_);

    recipient_ = named(new QLineEdit(this), "推送收件人");
    form_->addRow(QString::fromUtf8("推送收件人："), recipient_);

    account_ = named(new QLineEdit(this), "推送账号");
    account_->setPlaceholderText(QString::fromUtf8("登录服务器的账号（不需登录时留空）"));
    form_->addRow(QString::fromUtf8("推送账号："), account_);

    sender_ = named(new QLineEdit(this), "推送发件人");
    sender_->setPlaceholderText(QString::fromUtf8("发件地址"));
    form_->addRow(QString::fromUtf8("推送发件人："), sender_);

    auto* events = new QGridLayout;
    int at = 0;
    // One check box per kPushEventKinds entry, four to a grid row: the fifth box (at = 4) lands in
    // row 1, column 0. events_ keeps the same order, and settings() and show_settings() match
    // boxes to kinds by that position.
    for (const AlertKind kind : kPushEventKinds) {
        auto* box = new QCheckBox(QString::fromUtf8(event_label(kind)), this);
        box->setObjectName(QString::fromLatin1(alert_kind_name(kind)));
        events->addWidget(box, at / 4, at % 4);
        events_.push_back(box);
        ++at;
    }
    auto* events_box = named(new QWidget(this), "推送事件");
    events_box->setLayout(events);
    events->setContentsMargins(0, 0, 0, 0);
    events_box->setToolTip(
        QString::fromUtf8("这个渠道收哪些提醒；全部勾上时，以后新增的提醒也收。"
                          "只收日报的渠道全部不勾，勾上“推送日报”"));
    form_->addRow(QString::fromUtf8("推送事件："), events_box);

    // The daily report has its own box outside the grid; settings() stores it in daily_report,
    // apart from events.
    takes_report_ = named(new QCheckBox(QString::fromUtf8("推送日报"), this), "推送日报");
    form_->addRow(QString(), takes_report_);

    test_button_ = named(new QPushButton(QString::fromUtf8("发送测试消息"), this), "发送测试消息");
    test_result_ = named(new QLabel(this), "测试结果");
    test_result_->setWordWrap(true);
    auto* test = new QHBoxLayout;
    test->addWidget(test_button_);
    test->addWidget(test_result_, 1);
    layout->addLayout(test);
    layout->addStretch(1);

    connect(test_button_, &QPushButton::clicked, this, &PushChannelPage::send_test_message);
    // A kind change first updates which rows show and their placeholders, and only then tells
    // listeners, so the title they read already matches.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        show_fields_of_kind();
        emit kind_changed();
    });
    // Run once so the rows fit the starting combo index before any change signal arrives.
    show_fields_of_kind();
}

PushChannelPage::~PushChannelPage() = default;

PushChannelSettings PushChannelPage::settings() const {
    PushChannelSettings s;
    // An index outside kPushChannels (such as -1 from an empty combo) falls back to
    // PushChannel::none.
    const int kind = kind_->currentIndex();
    s.channel = kind >= 0 && kind < static_cast<int>(std::size(kPushChannels)) ? kPushChannels[kind]
                                                                               : PushChannel::none;
    s.url = to_text(url_->text());
    s.secret = to_text(secret_->text());
    s.recipient = to_text(recipient_->text());
    s.account = to_text(account_->text());
    s.sender = to_text(sender_->text());
    // Every box ticked is every kind, also those a later version adds.
    if (!std::all_of(events_.begin(), events_.end(), [](QCheckBox* b) { return b->isChecked(); })) {
        // The ticked kinds are collected in kPushEventKinds order; with no box ticked, s.events
        // becomes an empty list.
        std::vector<AlertKind> kinds;
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i]->isChecked()) kinds.push_back(kPushEventKinds[i]);
        }
        s.events = std::move(kinds);
    }
    s.daily_report = takes_report_->isChecked();
    return s;
}

void PushChannelPage::show_settings(const PushChannelSettings& s) {
    // A channel not found in kPushChannels selects entry 0; a changed index emits
    // currentIndexChanged, so the rows and the title follow.
    const auto* kind = std::find(std::begin(kPushChannels), std::end(kPushChannels), s.channel);
    kind_->setCurrentIndex(
        kind == std::end(kPushChannels) ? 0 : static_cast<int>(kind - std::begin(kPushChannels)));
    url_->setText(to_qstring(s.url));
    secret_->setText(to_qstring(s.secret));
    recipient_->setText(to_qstring(s.recipient));
    account_->setText(to_qstring(s.account));
    sender_->setText(to_qstring(s.sender));
    for (size_t i = 0; i < events_.size(); ++i) {
        const AlertKind kind_i = kPushEventKinds[i];
        // Each box asks s.takes() about its kind, so settings that take every kind tick all boxes,
        // and settings() turns that back into every kind.
        events_[i]->setChecked(s.takes(kind_i));
    }
    takes_report_->setChecked(s.daily_report);
}

QString PushChannelPage::title() const {
    const QString name = to_qstring(push_section(index_));
    // With entry 0 or no entry selected the title is the bare section name; otherwise the combo's
    // text follows after a space.
    if (kind_->currentIndex() <= 0) return name;
    return name + QLatin1Char(' ') + kind_->currentText();
}

void PushChannelPage::show_fields_of_kind() {
    // The kind is read through settings(), so an index out of range counts as none, and every row
    // below the kind is then hidden.
    const PushChannel kind = settings().channel;
    const KindHints hints = kind_hints(kind);
    url_->setPlaceholderText(QString::fromUtf8(hints.address));
    secret_->setPlaceholderText(QString::fromUtf8(hints.key));
    recipient_->setPlaceholderText(kind == PushChannel::telegram
                                       ? QString::fromUtf8("chat ID")
                                       : QString::fromUtf8("收件地址，多个用逗号隔开"));
    // A field the kind does not use is hidden, not cleared: switching back finds it again.
    form_->setRowVisible(url_, kind != PushChannel::none);
    // The key row shows only when the kind's key hint has text.
    form_->setRowVisible(secret_, *hints.key != '\0');
    form_->setRowVisible(recipient_, kind == PushChannel::telegram || kind == PushChannel::mail);
    form_->setRowVisible(account_, kind == PushChannel::mail);
    form_->setRowVisible(sender_, kind == PushChannel::mail);
}

void PushChannelPage::send_test_message() {
    // A click while a test is pending does nothing; the button also stays disabled until
    // show_test_result runs.
    if (test_running()) return;
    test_button_->setEnabled(false);
    test_result_->setText(QString::fromUtf8("正在发送…"));
    test_running_ = true;
    // The target is built from settings() at click time and captured by value, so edits made while
    // the message is on its way do not change it; the worker gets the job's cancel flag.
    jobs_.start(
        [target = push_target(settings())](const JobLink& job) {
            return korvane::send_test_message(target, job.cancel_flag());
        },
        [this](const DeliveryResult& result) { show_test_result(result); });
}

void PushChannelPage::show_test_result(const DeliveryResult& result) {
    // The running flag is cleared before test_finished is emitted, so a listener already sees
    // test_running() false and can start another test.
    test_running_ = false;
    test_result_->setText(QString::fromUtf8("测试结果：") + to_qstring(describe_delivery(result)));
    test_button_->setEnabled(true);
    emit test_finished(result);
}

}  // namespace korvane
