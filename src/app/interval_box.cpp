// The interval box: its validator, what it reads from and writes to the settings file.
#include "app/interval_box.h"

#include <QLineEdit>

#include "app/qt_text.h"
#include "monitor/check_interval.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

QString minutes_text(int minutes) {
    return QString::number(minutes);
}

}  // namespace

QValidator::State IntervalValidator::validate(QString& input, int&) const {
    for (const QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    }
    if (parse_interval_minutes(input.toStdString())) return Acceptable;
    // Only "" and zeros are left below the range: a later digit can still make them valid.
    return input.toInt() == 0 ? Intermediate : Invalid;
}

void IntervalValidator::fixup(QString& input) const {
    input = minutes_text(kDefaultIntervalMinutes);
}

IntervalBox::IntervalBox(QLineEdit* box, std::filesystem::path data_dir)
    : QObject(box), box_(box), data_dir_(std::move(data_dir)) {
    box_->setValidator(new IntervalValidator(box_));
    box_->setMaxLength(4);
    // A user's change replaces the file's line, whatever it held.
    connect(box_, &QLineEdit::textEdited, this, [this] { keep_file_line_ = false; });
}

void IntervalBox::load() {
    const IntervalSetting setting = read_interval_setting(data_dir_);
    box_->setText(minutes_text(setting.minutes()));
    keep_file_line_ = setting.holds_invalid_line();
}

FileResult IntervalBox::save() {
    if (keep_file_line_) return {};
    return write_interval_setting(data_dir_, to_text(box_->text()));
}

}  // namespace korvane
