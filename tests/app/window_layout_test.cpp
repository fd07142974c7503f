// The window's layout: today's places at the default size, growth into the table, the
// panels held at the bottom, a window small enough for a 1024 × 600 screen, and texts that
// show whole.
#include "app/window_layout.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/text_fit.h"
#include "app/view_settings_keeper.h"
#include "small_screen.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

// Every control of the layout, in the order the layout places them.
const char* const kControls[] = {
    "检测表",    "分组框2",  "按钮2",     "按钮3",     "分组框3",   "透明标签4",
    "透明标签5", "编辑框4",  "透明标签6", "分组框1",   "透明标签1", "编辑框1",
    "透明标签2", "编辑框2",  "透明标签7", "编辑框5",   "透明标签3", "编辑框3",
    "按钮1",     "分组框4",  "按钮4",     "透明标签9", "按钮5",     "透明标签8",
    "编辑框6",   "外形框12", "横幅条",    "标签6",     "状态面板",  "忙碌条",
    "忙碌提示",  "取消按钮", "筛选条",    "查找标签",  "搜索框",    "状态筛选"};

class WindowLayoutTest : public ::testing::Test {
  protected:
    WindowLayoutTest() : temp_("layout"), window_(temp_.path()) {}
    // A hidden window is laid out when it is shown; these tests resize a shown one.
    void show() {
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    QWidget* named(const char* name) {
        return window_.findChild<QWidget*>(QString::fromUtf8(name));
    }
    // The control's rectangle in the window.
    QRect in_window(const char* name) {
        QWidget* w = named(name);
        return QRect(w->mapTo(&window_, QPoint(0, 0)), w->size());
    }

    test::TempDir temp_;
    MainWindow window_;
};

TEST_F(WindowLayoutTest, EveryControlComesBackToItsDefaultPlace) {
    show();
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600), QSize(1034, 661)})
        window_.resize(size);
    for (const char* name : kControls) {
        ASSERT_NE(named(name), nullptr) << name;
        EXPECT_EQ(named(name)->geometry(), default_place(name)) << name;
    }
}

TEST_F(WindowLayoutTest, ExtraRoomGoesToTheTableAndTheAddFormsBoxes) {
    show();
    const QRect table = in_window("检测表");
    const QRect add = in_window("分组框1");
    window_.resize(1034 + 246, 661 + 139);
    EXPECT_EQ(in_window("检测表"), table.adjusted(0, 0, 246, 139));
    // The panels keep to the bottom edge.
    for (const char* name : {"分组框2", "分组框1", "分组框4", "外形框12", "忙碌条", "筛选条"})
        EXPECT_EQ(800 - in_window(name).bottom(), 661 - default_place(name).bottom()) << name;
    EXPECT_EQ(in_window("分组框1").top(), add.top() + 139);
    EXPECT_EQ(in_window("分组框1").width(), add.width() + 123);
    for (const char* box : {"编辑框1", "编辑框2", "编辑框5", "编辑框3"})
        EXPECT_GT(named(box)->width(), default_place(box).width() + 50) << box;
    EXPECT_EQ(named("按钮1")->size(), default_place("按钮1").size());
    EXPECT_EQ(in_window("按钮1").right(), in_window("分组框1").right() - (338 - 330));
    EXPECT_EQ(in_window("外形框12").right(), 1280 - 1 - 4);
    EXPECT_GT(named("搜索框")->width(), default_place("搜索框").width());
}

// On a 1024 × 600 screen, and at the smallest size the window takes, every control is in the
// window, whole, and the controls of a band do not cover each other.
TEST_F(WindowLayoutTest, SmallWindowsKeepEveryControlUsable) {
    show();
    window_.resize(10, 10);
    EXPECT_EQ(window_.size(), minimum_window_size());
    EXPECT_LE(minimum_window_size().width(), 1024 - 16);
    EXPECT_LE(minimum_window_size().height(), 600 - 40 - 31 - 8);

    for (const QSize size : {QSize(1024, 600), QSize(1008, 521), minimum_window_size()}) {
        window_.resize(size);
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QRect inside = window_.rect();
        for (const char* name : kControls) {
            if (QString::fromUtf8(name) == QString::fromUtf8("编辑框6")) continue;  // never shown
            EXPECT_TRUE(inside.contains(in_window(name))) << name;
            EXPECT_GT(named(name)->width(), 0) << name;
        }
        const char* bands[] = {"检测表",   "分组框2", "分组框1", "分组框4",
                               "外形框12", "忙碌条",  "筛选条"};
        for (const char* a : bands) {
            for (const char* b : bands) {
                if (a != b) {
                    EXPECT_FALSE(in_window(a).intersects(in_window(b))) << a << " " << b;
                }
            }
        }
        EXPECT_LT(named("检测表")->height(), default_place("检测表").height()) << "shrinks first";
    }
}

TEST_F(WindowLayoutTest, TextsShowWholeAndTheStatusLabelSitsInTheMiddleOfItsFrame) {
    show();
    for (QWidget* control : window_.findChildren<QWidget*>()) {
        if (control->objectName().isEmpty()) continue;
        EXPECT_TRUE(text_fits(control)) << control->objectName().toStdString();
    }
    auto* status = static_cast<QLabel*>(named("透明标签4"));
    EXPECT_TRUE(status->alignment() & Qt::AlignHCenter);
    const QRect text = status->contentsRect().translated(status->pos());
    const QRect frame = named("分组框3")->contentsRect();
    // As near as the label's fixed place allows (its text stays in the label's rectangle,
    // which ends above the middle of a frame drawn below the title); 9 pixels off without.
    EXPECT_NEAR(text.center().y(), frame.center().y(), 4);
    EXPECT_EQ(text.center().x(), frame.center().x());
}

// Where the window's frame first appears: a filter that notes it at the first show.
class FirstFrame final : public QObject {
  public:
    explicit FirstFrame(QWidget* window) : window_(window) { window->installEventFilter(this); }
    std::optional<QRect> frame;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !frame) {
            frame = window_->frameGeometry();
        }
        return false;
    }

  private:
    QWidget* window_;
};

// At first start on a small screen the whole frame, title bar included, lies on the screen's
// available area once the window system has told the frame it drew: window managers frame a
// shown window a moment later, some with a taller title bar than assumed before.
TEST_F(WindowLayoutTest, OnASmallScreenTheWholeFrameEndsOnTheAreaWhenItsFrameIsToldLate) {
    const QRect laptop(0, 27, 1024, 573);  // 1024 × 600 less a top bar
    const struct {
        const char* name;
        QMargins frame;
    } managers[] = {
        {"thin borders and a title bar", {1, 20, 1, 5}},
        {"a title bar taller than the one assumed", {4, 60, 4, 4}},
    };
    for (const auto& m : managers) {
        SCOPED_TRACE(m.name);
        test::TempDir dir("layout-framed");
        MainWindow w(dir.path());
        bool told = false;
        w.view_settings().set_screen_area([&](const QRect&) { return laptop; });
        w.view_settings().set_frame_margins([&] {
            return told ? FrameMargins{m.frame.left(), m.frame.top(), m.frame.right(),
                                       m.frame.bottom()}
                        : FrameMargins{};
        });
        w.run_creation_sequence();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(ViewSettingsKeeper::kFrameCheckMs);
        told = true;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return laptop.contains(w.geometry().marginsAdded(m.frame)); }, 5000))
            << w.geometry().y();
        EXPECT_GE(w.width(), minimum_window_size().width());
    }

    // On a large screen it keeps its first place and size.
    test::TempDir other("layout-large");
    MainWindow large(other.path());
    large.view_settings().set_screen_area([](const QRect&) { return QRect(0, 0, 1920, 1040); });
    large.run_creation_sequence();
    EXPECT_EQ(large.geometry(), QRect(50, 50, 1034, 661));
}

// On a real 1024 × 600 screen of the offscreen platform, with the frame it draws from the
// show on: the whole frame is on the available area from the window's first appearance.
TEST_F(WindowLayoutTest, FirstStartOnA1024By600Screen) {
    EXPECT_TRUE(test::passes_on_small_screen("WindowLayoutTest.FirstStartOnTheSmallScreen"));
}

TEST_F(WindowLayoutTest, FirstStartOnTheSmallScreen) {
    if (!test::on_small_screen())
        GTEST_SKIP() << "runs only as the child of FirstStartOnA1024By600Screen";
    const QRect area = window_.screen()->availableGeometry();
    FirstFrame first(&window_);
    window_.run_creation_sequence();
    show();
    ASSERT_TRUE(first.frame);
    EXPECT_TRUE(area.contains(*first.frame)) << first.frame->y();
    EXPECT_NE(window_.frameGeometry(), window_.geometry()) << "the platform draws a frame";
    QTest::qWait(ViewSettingsKeeper::kFrameCheckMs);
    EXPECT_TRUE(area.contains(window_.frameGeometry()));
}

}  // namespace
}  // namespace korvane
