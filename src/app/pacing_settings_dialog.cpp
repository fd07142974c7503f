// The polite checking settings dialog.
#include "app/pacing_settings_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/qt_host.h"
#include "app/qt_text.h"
#include "app/settings_dialog_foot.h"
#include "files/file_failure_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// The line under a field that says what it does, in the muted colour of placeholder text.
QLabel* hint(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void add_row(QFormLayout* form, const char* label, QWidget* field, QLabel* note) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // A number box keeps its own width; a text field takes the row.
    column->addWidget(field, 0, qobject_cast<QSpinBox*>(field) ? Qt::AlignLeft : Qt::Alignment());
    column->addWidget(note);
    form->addRow(QString::fromUtf8(label), column);
}

// The box's range starts at 1, so the first branch is the value 1 in practice; for 3 the hint
// reads "every 3 passes".
QString passes_hint_text(int passes) {
    return passes <= 1 ? QString::fromUtf8("优惠券领光的行每轮都检测")
                       : QString::fromUtf8("优惠券领光的行每 %1 轮检测一次").arg(passes);
}

// A valid window in its usual form, so the file reads the same whatever the input method
// typed; anything else as written.
Text window_text(const QLineEdit* field) {
    const Text written = to_text(field->text().trimmed());
    const TimeWindowSetting setting = parse_time_window(written);
    // A text that does not parse as a valid window is kept as typed, after trimming; accept()
    // rejects the invalid ones before any save.
    return setting.state == TimeWindowState::valid ? setting.window.text() : written;
}

}  // namespace

// The fields are built first, then the file is read into them, since show_settings writes into
// every field.
PacingSettingsDialog::PacingSettingsDialog(std::filesystem::path data_dir, QWidget* parent)
    : QDialog(parent), data_dir_(std::move(data_dir)) {
    setObjectName(QString::fromUtf8("检测设置"));
    setWindowTitle(QString::fromUtf8("检测设置"));

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // The object name lets tests and tools find the field by name; named() hands back the same
    // widget.
    request_gap_ = named(new QSpinBox(this), "请求间隔毫秒");
    // From 0 (no gap) up to kMaxRequestGapMs, in steps of 100.
    request_gap_->setRange(0, kMaxRequestGapMs);
    request_gap_->setSingleStep(100);
    add_row(form, "请求间隔（毫秒）：", request_gap_,
            hint(this, QString::fromUtf8(
                           "对同一主机的两次请求相隔这么久（随机±25%），被限流后自动加长")));

    checking_hours_ = named(new QLineEdit(this), "检测时段");
    checking_hours_->setPlaceholderText(QString::fromUtf8("08:00-23:30，留空为全天"));
    checking_hours_->setMinimumWidth(380);
    add_row(form, "检测时段：", checking_hours_,
            hint(this, QString::fromUtf8("不在时段内不检测，到时段开始再继续")));

    passes_after_gone_ = named(new QSpinBox(this), "领光后检测间隔");
    passes_after_gone_->setRange(1, kMaxPassesAfterGone);
    passes_after_gone_->setSuffix(QString::fromUtf8(" 轮"));
    // The hint starts with the text for 1, the box's starting value. When show_settings sets
    // another value, valueChanged fires and rewrites the hint. When it sets 1, no signal fires,
    // but the text already matches.
    passes_hint_ = named(hint(this, passes_hint_text(1)), "领光后检测说明");
    connect(passes_after_gone_, &QSpinBox::valueChanged, passes_hint_,
            [this](int passes) { passes_hint_->setText(passes_hint_text(passes)); });
    add_row(form, "领光后检测间隔：", passes_after_gone_, passes_hint_);

    throttle_phrases_ = named(new QLineEdit(this), "限流标记");
    throttle_phrases_->setPlaceholderText(
        QString::fromUtf8("用 | 分隔，例如 请完成安全验证|访问过于频繁"));
    add_row(form, "限流标记：", throttle_phrases_,
            hint(this, QString::fromUtf8("页面含这些词时按限流处理，等待后再试")));

    quiet_hours_ = named(new QLineEdit(this), "免打扰时段");
    quiet_hours_->setPlaceholderText(QString::fromUtf8("22:00-07:00，留空为不设"));
    add_row(form, "免打扰时段：", quiet_hours_,
            hint(this, QString::fromUtf8("时段内的提醒先保存，结束时合并发送")));

    file_notice_ = add_settings_foot(this, layout);

    // The settings as read are shown even when the file is unreadable; the notice below then tells
    // the user why.
    const PacingSettingsRead read = read_pacing_settings(data_dir_);
    show_settings(read.settings);
    // Saving would fail the same way: say so before the user changes anything.
    if (read.state == FileState::unreadable)
        show_unreadable_settings(file_notice_, read.failure, "检测设置");
}

// The spin boxes give their values as they are, the throttle phrases are trimmed, and both time
// windows go through window_text.
PacingSettings PacingSettingsDialog::settings() const {
    PacingSettings s;
    s.request_gap_ms = request_gap_->value();
    s.checking_hours = window_text(checking_hours_);
    s.passes_after_gone = passes_after_gone_->value();
    s.throttle_phrases = to_text(throttle_phrases_->text().trimmed());
    s.quiet_hours = window_text(quiet_hours_);
    return s;
}

void PacingSettingsDialog::show_settings(const PacingSettings& s) {
    request_gap_->setValue(s.request_gap_ms);
    checking_hours_->setText(to_qstring(s.checking_hours));
    passes_after_gone_->setValue(s.passes_after_gone);
    throttle_phrases_->setText(to_qstring(s.throttle_phrases));
    quiet_hours_->setText(to_qstring(s.quiet_hours));
}

// Boxes go through the Dialogs handed in, or else through a Qt one that lives only for this call.
// Ok-only boxes are titled 提示 and questions 询问.
MessageAnswer PacingSettingsDialog::say(const Text& text, MessageButtons buttons) {
    QtDialogs fallback;
    Dialogs& dialogs = dialogs_ ? *dialogs_ : fallback;
    return dialogs.message(text, gbk(buttons == MessageButtons::ok ? "提示" : "询问"), buttons);
}

// Any state but invalid passes. On an invalid text, the box quotes what was typed and the field is
// focused and selected for retyping. The false return keeps the dialog open.
bool PacingSettingsDialog::window_accepted(QLineEdit* field, const char* name) {
    const QString written = field->text().trimmed();
    if (parse_time_window(to_text(written)).state != TimeWindowState::invalid) return true;
    say(gbk(name) + gbk("须是 时:分-时:分，例如 08:00-23:30，或留空；不能是：") + to_text(written),
        MessageButtons::ok);
    field->setFocus();
    field->selectAll();
    return false;
}

// Only a valid window that covers the whole day asks for confirmation. For example, "22:00-22:00"
// has the same start and end, so it asks; "No" returns to the field.
bool PacingSettingsDialog::quiet_hours_confirmed() {
    const TimeWindowSetting quiet = parse_time_window(to_text(quiet_hours_->text().trimmed()));
    if (quiet.state != TimeWindowState::valid || !quiet.window.whole_day()) return true;
    if (say(gbk("免打扰时段“") + quiet.window.text() +
                gbk("”首尾相同，表示全天：提醒会一直保存，不会发出。仍要这样设置吗?"),
            MessageButtons::yes_no) == MessageAnswer::yes) {
        return true;
    }
    quiet_hours_->setFocus();
    quiet_hours_->selectAll();
    return false;
}

// The checks run in order: checking hours, quiet hours, then the whole-day question; the first one
// that fails returns with the dialog still open. settings_saved is emitted only after the file is
// written, before the dialog closes. A failed write keeps the dialog and its values.
void PacingSettingsDialog::accept() {
    if (!window_accepted(checking_hours_, "检测时段")) return;
    if (!window_accepted(quiet_hours_, "免打扰时段")) return;
    if (!quiet_hours_confirmed()) return;
    const PacingSettings s = settings();
    const FileResult saved = write_pacing_settings(data_dir_, s);
    if (!saved) {
        say(gbk("检测设置未能保存：") + file_failure_text(saved), MessageButtons::ok);
        return;
    }
    emit settings_saved(s);
    QDialog::accept();
}

// Returns the settings only when a save succeeded; cancelling or closing the dialog gives nullopt.
std::optional<PacingSettings> edit_pacing_settings(const std::filesystem::path& data_dir,
                                                   Dialogs* dialogs, QWidget* parent) {
    PacingSettingsDialog dialog(data_dir, parent);
    dialog.set_dialogs(dialogs);
    std::optional<PacingSettings> saved;
    // The slot records the settings that accept() has just written.
    QObject::connect(&dialog, &PacingSettingsDialog::settings_saved,
                     [&saved](const PacingSettings& s) { saved = s; });
    // exec() blocks until the dialog closes; settings_saved fires inside accept() before that.
    dialog.exec();
    return saved;
}

}  // namespace korvane
