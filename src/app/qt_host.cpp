/*
 * Implements the Qt side of the host interfaces: message and whole-number input boxes that run
 * their own modal event loop, the system clipboard, and opening a link with the desktop's handler.
 * Each call blocks until its box closes, then turns the Qt result into the program's own types.
 */
#include "app/qt_host.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>
#include <climits>

#include "app/qt_text.h"

namespace korvane {

MessageAnswer QtDialogs::message(const Text& text, const Text& title, MessageButtons buttons) {
    // No owner window: the box is modal to the whole program, as the user expects of it.
    QMessageBox box(
        QMessageBox::NoIcon, to_qstring(title), to_qstring(text),
        buttons == MessageButtons::ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No));
    box.setObjectName(QStringLiteral("message_box"));
    box.setWindowModality(Qt::ApplicationModal);
    // Every yes-or-no question of the program asks before something is destroyed: Enter
    // must not answer yes.
    if (buttons == MessageButtons::yes_no) box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    // With a single OK button, any way of closing the box counts as OK; for a yes-or-no question,
    // anything but Yes (closing the box included) answers no.
    if (buttons == MessageButtons::ok) return MessageAnswer::ok;
    return answer == QMessageBox::Yes ? MessageAnswer::yes : MessageAnswer::no;
}

bool QtDialogs::input_integer(const Text& prompt, const Text& title, const Text& initial,
                              int& value) {
    QInputDialog box;
    box.setObjectName(QStringLiteral("input_box"));
    box.setWindowTitle(to_qstring(title));
    box.setLabelText(to_qstring(prompt));
    box.setInputMode(QInputDialog::IntInput);
    // The full int range, so the box never clamps the number the user types; the start value comes
    // from the initial text through text_to_int.
    box.setIntRange(INT_MIN, INT_MAX);
    box.setIntValue(text_to_int(initial));
    box.setWindowModality(Qt::ApplicationModal);
    // A cancelled box returns false and leaves `value` as it was.
    if (box.exec() != QDialog::Accepted) return false;
    value = box.intValue();
    return true;
}

Text QtClipboard::text() {
    return to_text(QGuiApplication::clipboard()->text());
}

void QtClipboard::set_text(const Text& text) {
    QGuiApplication::clipboard()->setText(to_qstring(text));
}

bool QtLinkOpener::open_link(const Text& url) {
    // Only text that is_web_link accepts reaches the desktop handler; anything else returns false
    // without an attempt.
    if (!is_web_link(url)) return false;
    return QDesktopServices::openUrl(QUrl(to_qstring(url), QUrl::TolerantMode));
}

}  // namespace korvane
