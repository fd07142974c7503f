// The web console's settings dialog.
#include "app/console_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/settings_dialog_foot.h"
#include "console/console_access.h"
#include "files/file_failure_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {}  // namespace

// Builds the form (switch, address, state, token row, OK/Cancel), then fills it from the files
// under data_dir_. Every widget is created with this dialog as its parent, so the dialog owns
// them.
ConsoleSettingsDialog::ConsoleSettingsDialog(std::filesystem::path data_dir, const QString& serving,
                                             QWidget* parent)
    : QDialog(parent), data_dir_(std::move(data_dir)) {
    setObjectName(QString::fromUtf8("网页控制台"));
    setWindowTitle(QString::fromUtf8("网页控制台"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    enabled_ =
        named(new QCheckBox(QString::fromUtf8("开启网页控制台（在手机或别的电脑上查看和管理列表）"),
                            this),
              "启用网页控制台");
    form->addRow(enabled_);
    address_ = named(new QLineEdit(this), "监听地址");
    // An empty field is taken as kDefaultConsoleAddress by settings(), so the placeholder shows
    // what an empty field means.
    address_->setPlaceholderText(QString::fromUtf8(kDefaultConsoleAddress));
    address_->setToolTip(QString::fromUtf8(
        "[地址:]端口。127.0.0.1 只有本机能打开；0.0.0.0 让局域网里的设备也能打开，"
        "这时请设 TLS 证书或放在带 TLS 的反向代理之后"));
    form->addRow(QString::fromUtf8("监听地址："), address_);

    auto* state = named(new QLabel(this), "控制台状态");
    state->setTextFormat(Qt::PlainText);
    state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Set only here: the label shows where the console was served when the dialog opened and does
    // not change while it is open.
    state->setText(serving.isEmpty() ? QString::fromUtf8("未开启")
                                     : QString::fromUtf8("正在提供：") + serving);
    form->addRow(QString::fromUtf8("状态："), state);

    token_ = named(new QLineEdit(this), "访问令牌");
    // Read-only, because the token changes only through replace_token(); Password echo hides it
    // until the reveal button is checked.
    token_->setReadOnly(true);
    token_->setEchoMode(QLineEdit::Password);
    // Wide enough to read the whole token once shown.
    token_->setMinimumWidth(token_->fontMetrics().horizontalAdvance(QString(46, QLatin1Char('0'))));
    auto* reveal = named(new QPushButton(QString::fromUtf8("显示"), this), "显示令牌");
    reveal->setCheckable(true);
    // Checked shows the token in clear; unchecking masks it again.
    connect(reveal, &QPushButton::toggled, this,
            [this](bool on) { token_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    auto* copy = named(new QPushButton(QString::fromUtf8("复制"), this), "复制令牌");
    // text() gives the real token whatever the echo mode, so it can be copied while still hidden.
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(token_->text()); });
    auto* renew = named(new QPushButton(QString::fromUtf8("换新令牌"), this), "换新令牌");
    connect(renew, &QPushButton::clicked, this, &ConsoleSettingsDialog::replace_token);
    auto* token_row = new QHBoxLayout;
    token_row->addWidget(token_, 1);
    token_row->addWidget(reveal);
    token_row->addWidget(copy);
    token_row->addWidget(renew);
    form->addRow(QString::fromUtf8("访问令牌："), token_row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConsoleSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConsoleSettingsDialog::reject);
    layout->addWidget(buttons);

    // Read after every widget exists, because the setters and show_token() write into them.
    const ConsoleSettings settings = read_console_settings(data_dir_);
    enabled_->setChecked(settings.enabled);
    address_->setText(QString::fromStdString(settings.address));
    show_token(read_console_token(data_dir_));
}

void ConsoleSettingsDialog::show_token(const std::string& token) {
    token_->setText(QString::fromStdString(token));
    // The placeholder appears only while the field is empty, that is, when the token read or given
    // is an empty string.
    token_->setPlaceholderText(QString::fromUtf8("第一次开启时生成"));
}

ConsoleSettings ConsoleSettingsDialog::settings() const {
    ConsoleSettings s;
    s.enabled = enabled_->isChecked();
    // Surrounding blanks are dropped, so an address of only spaces ends up as
    // kDefaultConsoleAddress.
    s.address = address_->text().trimmed().toStdString();
    if (s.address.empty()) s.address = kDefaultConsoleAddress;
    return s;
}

void ConsoleSettingsDialog::say(const char* utf8, const QString& detail) {
    QtDialogs fallback;
    // With no Dialogs set, a QtDialogs local to this call shows the message.
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback;
    dialogs.message(gbk(utf8) + to_text(detail), gbk("提示"), MessageButtons::ok);
}

void ConsoleSettingsDialog::replace_token() {
    QtDialogs fallback;
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback;
    // Any answer but yes, including closing the box, leaves both the token file and the shown
    // token as they were.
    if (dialogs.message(gbk("换新令牌后，所有已登录的网页都要用新令牌重新登录。要换吗?"),
                        gbk("询问"), MessageButtons::yes_no) != MessageAnswer::yes) {
        return;
    }
    FileResult failure;
    // An empty token means the new one was not saved; failure then says why, and the field keeps
    // the old token.
    const std::string token = replace_console_token(data_dir_, failure);
    if (token.empty()) return say("新令牌未能保存：", to_qstring(file_failure_text(failure)));
    show_token(token);
}

// Checks, saves, signals and only then closes. A bad address or a failed write shows a message and
// returns before QDialog::accept(), so the dialog stays open with what the user typed.
void ConsoleSettingsDialog::accept() {
    const ConsoleSettings s = settings();
    if (!parse_serve_address(s.address)) {
        return say("监听地址须是 [地址:]端口，例如 127.0.0.1:8080 或 0.0.0.0:8080，不能是：",
                   QString::fromStdString(s.address));
    }
    const FileResult saved = write_console_settings(data_dir_, s);
    if (!saved) return say("网页控制台设置未能保存：", to_qstring(file_failure_text(saved)));
    // Emitted before the dialog closes, with the settings exactly as written to the file.
    emit settings_saved(s);
    QDialog::accept();
}

// Runs the dialog modally and returns settings only when OK saved them. Cancel, closing the
// window, or only replacing the token all give nothing.
std::optional<ConsoleSettings> edit_console_settings(const std::filesystem::path& data_dir,
                                                     const QString& serving, QWidget* parent) {
    ConsoleSettingsDialog dialog(data_dir, serving, parent);
    std::optional<ConsoleSettings> saved;
    // The lambda holds saved by reference; the dialog, and with it this connection, is destroyed
    // before the function returns.
    QObject::connect(&dialog, &ConsoleSettingsDialog::settings_saved,
                     [&saved](const ConsoleSettings& s) { saved = s; });
    dialog.exec();
    return saved;
}

}  // namespace korvane
