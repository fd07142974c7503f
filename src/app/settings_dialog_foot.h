// What the settings dialogs share: the widget naming that tests find them by, and the foot
// with a notice for a settings file that cannot be read and the OK and Cancel buttons.
#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QLabel;

namespace korvane {

struct FileResult;

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// Adds the hidden notice line "设置提示" and the buttons ("buttons": OK accepts the dialog,
// Cancel rejects it) to the end of `layout`; returns the notice line.
QLabel* add_settings_foot(QDialog* dialog, QBoxLayout* layout);

// Shows on the notice line why the settings file could not be read, and that `what` (e.g.
// "提醒设置") cannot be saved now: saving would fail the same way.
void show_unreadable_settings(QLabel* notice, const FileResult& failure, const char* what);

}  // namespace korvane
