// The foot of the settings dialogs.
#include "app/settings_dialog_foot.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>

#include "app/qt_text.h"
#include "files/file_failure_text.h"

namespace korvane {

// The notice starts hidden, so the dialog gives it no room until show_unreadable_settings reveals
// it. Callers keep the returned label for that call.
QLabel* add_settings_foot(QDialog* dialog, QBoxLayout* layout) {
    auto* notice = named(new QLabel(dialog), "设置提示");
    notice->setWordWrap(true);
    notice->hide();
    layout->addWidget(notice);

    auto* buttons = named(
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog), "buttons");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return notice;
}

// The notice reads: the failure's reason, a full stop, then `what` and the fixed words that it
// cannot be saved now. A second call replaces the earlier text.
void show_unreadable_settings(QLabel* notice, const FileResult& failure, const char* what) {
    notice->setText(to_qstring(file_failure_text(failure)) + QString::fromUtf8("。") +
                    QString::fromUtf8(what) + QString::fromUtf8("现在无法保存。"));
    notice->show();
}

}  // namespace korvane
