// The interval box "编辑框4": digits only, filled from the settings file by the interval rule,
// and what "开始监视" writes back: the box's text, except over a line the rule does not take
// that the user has not replaced by changing the box.
#pragma once

#include <QObject>
#include <QValidator>
#include <filesystem>

#include "files/file_result.h"

class QLineEdit;

namespace korvane {

// Accepts 1 to 1440; an empty box or zeros are on the way to a value, anything else is refused.
// Left unfinished, the box falls back to the default.
class IntervalValidator final : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
};

class IntervalBox final : public QObject {
  public:
    // Lives as a child of `box`.
    IntervalBox(QLineEdit* box, std::filesystem::path data_dir);

    // The file's interval by the rule; the default when the file has none, or cannot be read.
    void load();
    // The box's text to the file, unless the file's own line is kept (see above). Fails
    // without touching an unreadable file.
    FileResult save();

  private:
    QLineEdit* box_;
    std::filesystem::path data_dir_;
    bool keep_file_line_ = false;
};

}  // namespace korvane
