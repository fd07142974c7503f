/*
 * Checks how TrayController ties a TrayIcon to a window, a tray menu and a close-prompt callback.
 * Installing sets the icon and its tooltip from the window caption. Each test then emits the
 * system icon's activated signal, or triggers a menu action, and looks at the window's visibility,
 * minimised state and position, the menu's place and the prompt count. The notification area is
 * switched off and on through check_notification_area, and a separate test lets the controller die
 * before the icon.
 */
#include "app/tray_controller.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include "app/qt_text.h"
#include "app/tray_icon.h"

namespace korvane {
namespace {

// Members are declared so that controller_ is built after the window, menu and tray it takes, and
// is destroyed before them.
class TrayControllerTest : public ::testing::Test {
  protected:
    // The prompt callback only counts calls, so the exit tests can tell that the close prompt was
    // asked for.
    TrayControllerTest() : controller_(&window_, &menu_, tray_, [this] { ++prompts_; }) {
        window_.setWindowTitle(QString::fromUtf8("Korvane跑单监视器V1.5版"));
        window_.setGeometry(50, 50, 400, 300);
        menu_.setObjectName(QString::fromUtf8("托盘菜单"));
        // The lambda reads area_ on every check, so a test can set area_ to false after
        // construction and the tray sees it.
        tray_.set_notification_area_available([this] { return area_; });
        controller_.install_tray_icon();
    }
    // The right-press test leaves the menu popped up; hiding it here keeps it from carrying into
    // the next test.
    ~TrayControllerTest() override { menu_.hide(); }

    QAction* item(const char* text) {
        for (QAction* a : menu_.actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        ADD_FAILURE() << "no menu item " << text;
        return nullptr;
    }
    void click(QSystemTrayIcon::ActivationReason reason) {
        // Emits the signal the system icon would emit on a click, so no real mouse or notification
        // area is needed.
        emit tray_.system_icon().activated(reason);
    }
    // The top-left corner that centres the window's frame, border included, on the primary screen.
    QPoint centred() const {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const QSize frame = window_.frameGeometry().size();
        return {(screen.width() - frame.width()) / 2, (screen.height() - frame.height()) / 2};
    }

    QWidget window_;
    QMenu menu_;
    TrayIcon tray_;
    bool area_ = true;
    int prompts_ = 0;
    TrayController controller_;
};

TEST_F(TrayControllerTest, InstallAddsTheIconWithTheCaptionAndHooksTheMouse) {
    EXPECT_EQ(tray_.window(), &window_);
    EXPECT_EQ(tray_.system_icon().toolTip(), window_.windowTitle());
    // A non-zero icon handle in the record shows the picture was loaded during install.
    EXPECT_NE(tray_.record().icon, 0u);
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_.isVisible());
}

TEST_F(TrayControllerTest, MenuHasItsItemsInOrder) {
    const QList<QAction*> actions = menu_.actions();
    ASSERT_EQ(actions.size(), 5);
    const char* texts[] = {"显示软件", nullptr, "隐藏软件", nullptr, "退出软件"};
    for (int i = 0; i < 5; ++i) {
        if (texts[i]) {
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(texts[i]));
        } else {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
        }
    }
}

TEST_F(TrayControllerTest, LeftPressShowsAHiddenWindowAndRestoresAMinimisedOne) {
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(window_.isMinimized());

    window_.showMinimized();
    ASSERT_TRUE(window_.isMinimized());
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(window_.isMinimized());
}

TEST_F(TrayControllerTest, RightPressOpensTheMenuBelowAndRightOfThePointer) {
    QCursor::setPos(200, 150);
    ASSERT_EQ(QCursor::pos(), QPoint(200, 150));
    click(QSystemTrayIcon::Context);
    EXPECT_TRUE(menu_.isVisible());
    // The menu opens 3 pixels right of and below the pointer: a pointer at (200, 150) gives (203,
    // 153).
    EXPECT_EQ(menu_.pos(), QPoint(203, 153));
    EXPECT_FALSE(window_.isVisible());
}

// Which codes act at all is the tray events' table; here only that the rest reach nothing.
TEST_F(TrayControllerTest, ADoubleClickActsOnlyThroughItsFirstPress) {
    click(QSystemTrayIcon::DoubleClick);
    click(QSystemTrayIcon::MiddleClick);
    // 1130 is the code TrayIcon reports when its window is destroyed, so handing it straight to
    // the controller must also do nothing here.
    controller_.on_tray_event(1130);
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(menu_.isVisible());
    EXPECT_EQ(prompts_, 0);
}

TEST_F(TrayControllerTest, RecreatedNotificationAreaGetsTheIconAgain) {
    tray_.system_icon().hide();
    window_.setWindowTitle(QStringLiteral("renamed"));
    // Switching from no area to an area re-adds the icon, and the tip is read again from the
    // caption at that moment.
    tray_.check_notification_area(false);
    tray_.check_notification_area(true);
    EXPECT_TRUE(tray_.system_icon().isVisible());
    EXPECT_EQ(tip_of(tray_.record()), "renamed");
    EXPECT_EQ(tray_.system_icon().toolTip(), QStringLiteral("renamed"));
}

TEST_F(TrayControllerTest, TipShowsTheStatusSummaryUnderTheCaption) {
    const QString summary = QString::fromUtf8("共 3 行  正常 1  领光 1  失败 1  未检测 0");
    controller_.set_summary(summary);
    EXPECT_EQ(tray_.system_icon().toolTip(), window_.windowTitle() + "\n" + summary);
    // An icon added again when the notification area comes back keeps the summary.
    tray_.system_icon().hide();
    tray_.check_notification_area(false);
    tray_.check_notification_area(true);
    // The re-added tooltip is still the caption, a newline, then the summary.
    EXPECT_EQ(tray_.system_icon().toolTip(), window_.windowTitle() + "\n" + summary);
}

TEST_F(TrayControllerTest, ShowSoftwareRestoresAndCentresAHiddenMinimisedWindow) {
    window_.showMinimized();
    window_.hide();
    ASSERT_TRUE(window_.isMinimized());
    item("显示软件")->trigger();
    EXPECT_TRUE(window_.isVisible());
    EXPECT_FALSE(window_.isMinimized());
    // A window that is both hidden and minimised comes back visible, un-minimised and centred.
    EXPECT_EQ(window_.pos(), centred());
}

TEST_F(TrayControllerTest, HideSoftwareOnlyHides) {
    window_.show();
    const QRect before = window_.frameGeometry();
    item("隐藏软件")->trigger();
    EXPECT_FALSE(window_.isVisible());
    EXPECT_FALSE(window_.isMinimized());
    EXPECT_EQ(tray_.window(), &window_);
    // ... and the icon brings it back.
    click(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window_.isVisible());
    // Hiding only took the window off screen, so showing it from the icon gives back the same
    // frame.
    EXPECT_EQ(window_.frameGeometry(), before);
}

// Without a notification area nothing could bring a hidden window back: it is minimised.
TEST_F(TrayControllerTest, HideSoftwareMinimisesWhereThereIsNoNotificationArea) {
    area_ = false;
    window_.show();
    item("隐藏软件")->trigger();
    // With no area, "hide" minimises and leaves the window visible, so the taskbar can still bring
    // it back.
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(window_.isMinimized());
}

TEST_F(TrayControllerTest, ExitSoftwareOpensTheClosePromptWhetherShownOrHidden) {
    item("退出软件")->trigger();
    EXPECT_EQ(prompts_, 1);
    window_.show();
    item("退出软件")->trigger();
    EXPECT_EQ(prompts_, 2);
}

TEST(TrayControllerLifetime, IconOutlivingTheControllerIsHarmless) {
    TrayIcon tray;
    QWidget window;
    QMenu menu;
    {
        TrayController controller(&window, &menu, tray, [] {});
        controller.install_tray_icon();
    }
    // The controller is already gone; the signal must reach nothing that shows the window.
    emit tray.system_icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace korvane
