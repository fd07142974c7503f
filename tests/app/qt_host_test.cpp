// The window's own boxes: Chinese standard buttons, and "no" as the answer Enter gives to a
// question that destroys something.
#include "app/qt_host.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/chinese_translations.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Runs `look` on the box that `open` shows, then presses Enter on it.
template <class Open>
auto answer_with_enter(Open open, const std::function<void(QMessageBox&)>& look) {
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        look(*box);
        QTest::keyClick(box, Qt::Key_Return);
    });
    return open();
}

TEST(QtDialogsTest, QuestionsDefaultToNoAndButtonsReadInChinese) {
    ASSERT_TRUE(install_chinese_translations()) << "qt6-translations-l10n is not installed";
    QtDialogs dialogs;
    QStringList texts;
    const MessageAnswer answer = answer_with_enter(
        [&] { return dialogs.message(gbk("是否清空?"), gbk("询问"), MessageButtons::yes_no); },
        [&](QMessageBox& box) {
            EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
            for (QAbstractButton* b : box.buttons())
                texts << b->text();
        });
    EXPECT_EQ(answer, MessageAnswer::no);
    EXPECT_TRUE(texts.join(' ').contains(QString::fromUtf8("是"))) << texts.join(' ').toStdString();
    EXPECT_TRUE(texts.join(' ').contains(QString::fromUtf8("否"))) << texts.join(' ').toStdString();

    QString ok_text;
    answer_with_enter(
        [&] { return dialogs.message(gbk("提示文字"), gbk("提示"), MessageButtons::ok); },
        [&](QMessageBox& box) { ok_text = box.buttons().value(0)->text(); });
    EXPECT_TRUE(ok_text.contains(QString::fromUtf8("确定"))) << ok_text.toStdString();
}

}  // namespace
}  // namespace korvane
