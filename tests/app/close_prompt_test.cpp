/*
 * Tests the close prompt's layout, its picture, its two exclusive choices, what confirming each
 * one does, and the guard that opens it when the main window is asked to close or the session asks
 * whether it may end. The fixture shows a plain main window and gives the tray icon a notification
 * area whose availability each test sets through area_. The ProcessEnd handed to the prompt
 * records its three steps in ends_ instead of ending the process, so the exit path can be checked
 * inside this process. Tests that go through the guard block in the prompt's modal loop, so they
 * queue their step with when_prompt_opens before the blocking call.
 */
#include "app/close_prompt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/close_prompt_guard.h"
#include "app/tray_icon.h"
#include "shell/tray_icon_picture.h"

namespace korvane {
namespace {

// Finds a child by object name and type; a null prompt gives null instead of a crash, and so does
// a name whose widget is not a W.
template <class W>
W* control(QWidget* prompt, const char* name) {
    return prompt ? prompt->findChild<W*>(QString::fromUtf8(name)) : nullptr;
}

// Only a visible prompt counts, so after a step accepted or rejected the prompt, this returns
// null; that is how a step's effect on the prompt is told apart.
QWidget* open_prompt_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QString::fromUtf8("关闭提示")) return w;
    return nullptr;
}

// Runs `step` on the prompt as soon as its modal loop runs. A prompt the step leaves open is
// cancelled so that the test goes on; `left_open` says whether that was needed.
void when_prompt_opens(std::function<void(QWidget*)> step, bool* left_open = nullptr) {
    // A zero timer fires only once an event loop runs, and the first loop to run is the prompt's
    // modal one, so the step meets the open prompt; `left_open` is captured as a pointer and must
    // outlive the call that blocks.
    QTimer::singleShot(0, [step, left_open] {
        QWidget* prompt = open_prompt_window();
        if (!prompt) {
            ADD_FAILURE() << "the close prompt did not open";
            return;
        }
        // The guard must show the prompt modally, so the close call waits for the answer.
        EXPECT_TRUE(prompt->isModal());
        step(prompt);
        // A confirm or cancel hides the prompt, but an exit whose recorded end returns leaves it
        // up with its buttons disabled; rejecting it then ends the modal loop so the blocked call
        // returns.
        QWidget* still = open_prompt_window();
        if (left_open) *left_open = still != nullptr;
        if (still) static_cast<QDialog*>(still)->reject();
    });
}

class ClosePromptTest : public ::testing::Test {
  protected:
    // A fixed geometry on a shown window lets the cancel test compare frame geometry before and
    // after.
    void SetUp() override {
        main_.setWindowTitle(QStringLiteral("main"));
        main_.setGeometry(50, 50, 400, 300);
        main_.show();
        // A desktop with a notification area, unless a test says otherwise.
        tray_.set_notification_area_available([this] { return area_; });
        tray_.add_icon(&main_, program_icon_ico_bytes(), true, "main");
    }
    void TearDown() override {
        if (QWidget* p = open_prompt_window()) static_cast<QDialog*>(p)->reject();
    }
    // Each of the three calls records a word instead of ending anything; the exit path is expected
    // to give "keep", "terminate 0", "toolkit 0" in that order, and since each returns, the test
    // goes on afterwards.
    ProcessEnd recording_end() {
        return {[this] { ends_.push_back("keep"); },
                [this](int code) { ends_.push_back("terminate " + std::to_string(code)); },
                [this](int code) { ends_.push_back("toolkit " + std::to_string(code)); }};
    }
    void choose_exit(QWidget* prompt) {
        control<QRadioButton>(prompt, "单选框2")->click();
        control<QPushButton>(prompt, "开始")->click();
    }

    QWidget main_;
    TrayIcon tray_;
    bool area_ = true;
    std::vector<std::string> ends_;
};

// One expected control: its parent by object name, its geometry relative to that parent, and
// whether it is visible once the prompt is shown.
struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text;  // nullptr: no text
    bool shown;
};

TEST_F(ClosePromptTest, OpensWithItsControlsAndTheFirstChoice) {
    ClosePrompt prompt(&main_, &tray_, recording_end());
    prompt.show();
    EXPECT_EQ(prompt.windowTitle(), QString::fromUtf8("关闭提示"));
    EXPECT_EQ(prompt.size(), QSize(300, 166));
    EXPECT_EQ(prompt.minimumSize(), prompt.maximumSize());

    // The buttons sit inside frames, so their geometry is relative to the frame: "开始" at (2, 1) in
    // "外形框21" at (121, 114) lies at (123, 115) in the prompt. The label "透明标签1" exists from the
    // start but stays hidden until the exit choice is confirmed.
    const ControlCase cases[] = {
        {"图片框1", "关闭提示", {3, 4, 52, 52}, nullptr, true},
        {"标签1", "关闭提示", {58, 8, 160, 24}, "您点击了关闭按钮，您是想：", true},
        {"单选框1", "关闭提示", {62, 38, 207, 16}, "最小化到系统托盘区，不退出程序", true},
        {"单选框2", "关闭提示", {62, 65, 207, 16}, "退出程序", true},
        {"透明标签1",
         "关闭提示",
         {-8, 80, 288, 40},
         "正在关闭程序的一些主要组件,请捎等片刻…",
         false},
        {"外形框21", "关闭提示", {121, 114, 82, 22}, nullptr, true},
        {"开始", "外形框21", {2, 1, 79, 20}, "确认", true},
        {"外形框1", "关闭提示", {209, 114, 82, 22}, nullptr, true},
        {"开始1", "外形框1", {2, 1, 79, 20}, "取消", true},
    };
    for (const auto& c : cases) {
        auto* w = control<QWidget>(&prompt, c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromUtf8(c.parent)) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        EXPECT_EQ(w->isVisible(), c.shown) << c.name;
        EXPECT_TRUE(w->isEnabled()) << c.name;
        if (!c.text) continue;
        QString text;
        // Text is read from whichever kind the control is, a label or a button.
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_TRUE(control<QRadioButton>(&prompt, "单选框1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(&prompt, "单选框2")->isChecked());
    EXPECT_TRUE(qobject_cast<QFrame*>(control<QWidget>(&prompt, "外形框21")));
}

TEST_F(ClosePromptTest, PictureIsA50By50ImageOfAtMost256Colours) {
    ClosePrompt prompt(&main_, &tray_, recording_end());
    const QPixmap pixmap = control<QLabel>(&prompt, "图片框1")->pixmap();
    ASSERT_EQ(pixmap.size(), QSize(50, 50));
    // Converting to ARGB32 makes pixel() give comparable values whatever format the pixmap holds;
    // more than ten colours rules out a blank or flat picture.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> colours;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 10u);
    EXPECT_LE(colours.size(), 256u);
}

TEST_F(ClosePromptTest, ChoicesExcludeEachOther) {
    ClosePrompt prompt(&main_, &tray_, recording_end());
    prompt.show();
    auto* keep = control<QRadioButton>(&prompt, "单选框1");
    auto* quit = control<QRadioButton>(&prompt, "单选框2");
    for (int i = 0; i < 3; ++i) {
        quit->click();
        EXPECT_TRUE(quit->isChecked());
        EXPECT_FALSE(keep->isChecked());
        keep->click();
        // A second click on the checked button must not uncheck it, as a radio button does.
        keep->click();  // clicking the chosen one keeps it chosen
        EXPECT_TRUE(keep->isChecked());
        EXPECT_FALSE(quit->isChecked());
    }
}

// The first choice hides the window where the icon can bring it back; where there is no
// notification area (GNOME), it minimises the window to the taskbar instead, and says so.
TEST_F(ClosePromptTest, ConfirmWithTheFirstChoiceHidesTheWindowOrMinimisesIt) {
    // Without a notification area, or with no tray icon at all (null tray), the first choice reads
    // as minimising to the taskbar, and the window is minimised rather than hidden.
    const struct {
        const char* name;
        bool area;
        bool with_icon;
        const char* choice;
        bool hidden;
    } cases[] = {
        {"notification area", true, true, "最小化到系统托盘区，不退出程序", true},
        {"none", false, true, "最小化到任务栏，不退出程序", false},
        {"no icon at all", true, false, "最小化到任务栏，不退出程序", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        area_ = c.area;
        // Restores the window each round, since the previous case hid or minimised it.
        main_.showNormal();
        ClosePrompt prompt(&main_, c.with_icon ? &tray_ : nullptr, recording_end());
        prompt.show();
        EXPECT_EQ(control<QRadioButton>(&prompt, "单选框1")->text(), QString::fromUtf8(c.choice));
        control<QPushButton>(&prompt, "开始")->click();
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_EQ(prompt.result(), QDialog::Accepted);
        EXPECT_EQ(main_.isVisible(), !c.hidden);
        // A hidden window is not minimised too: the placement write came after hiding.
        EXPECT_EQ(main_.isMinimized(), !c.hidden);
        // The icon stays attached to the window in each case; only the exit choice removes it.
        EXPECT_EQ(tray_.window(), &main_);
        EXPECT_TRUE(ends_.empty());
    }
}

// A window that is already hidden has nothing to hide or minimise, and no end step runs.
TEST_F(ClosePromptTest, ConfirmOnAHiddenWindowJustCloses) {
    main_.hide();
    ClosePrompt prompt(&main_, &tray_, recording_end());
    prompt.show();
    control<QPushButton>(&prompt, "开始")->click();
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_FALSE(main_.isVisible());
    EXPECT_TRUE(ends_.empty());
}

TEST_F(ClosePromptTest, CancelAndTheCloseBoxChangeNothing) {
    const std::function<void(ClosePrompt&)> ways[] = {
        [](ClosePrompt& p) {
            control<QRadioButton>(&p, "单选框2")->click();
            control<QPushButton>(&p, "开始1")->click();
        },
        [](ClosePrompt& p) {
            control<QRadioButton>(&p, "单选框2")->click();
            p.close();
        },
    };
    // Taken once, before any round: neither way of cancelling may move or resize the window.
    const QRect before = main_.frameGeometry();
    for (const auto& way : ways) {
        ClosePrompt prompt(&main_, &tray_, recording_end());
        prompt.show();
        way(prompt);
        EXPECT_FALSE(prompt.isVisible());
        EXPECT_EQ(prompt.result(), QDialog::Rejected);
        EXPECT_TRUE(main_.isVisible());
        EXPECT_EQ(main_.frameGeometry(), before);
        EXPECT_EQ(tray_.window(), &main_);
        EXPECT_TRUE(ends_.empty());
    }
}

TEST_F(ClosePromptTest, ExitChoiceShowsTheLabelRemovesTheIconAndEndsWithCodeZero) {
    std::vector<std::string> seen_at_end;
    ProcessEnd end = recording_end();
    const auto terminate = end.terminate;
    // Wraps the recorded terminate to look at the prompt at the instant it is called, then calls
    // the recording one so ends_ still gets its entry.
    end.terminate = [&, terminate](int code) {
        // What the user sees in the instant before the process goes.
        auto* label = control<QLabel>(open_prompt_window(), "透明标签1");
        seen_at_end.push_back(label && label->isVisible() ? "label" : "no label");
        seen_at_end.push_back(control<QPushButton>(open_prompt_window(), "开始")->isEnabled()
                                  ? "enabled"
                                  : "disabled");
        seen_at_end.push_back(tray_.window() ? "icon" : "no icon");
        terminate(code);
    };
    ClosePrompt exiting(&main_, &tray_, end);
    exiting.show();
    choose_exit(&exiting);
    // Label shown, confirm disabled and icon removed are all in place before terminate runs.
    EXPECT_EQ(seen_at_end, (std::vector<std::string>{"label", "disabled", "no icon"}));
    EXPECT_EQ(ends_, (std::vector<std::string>{"keep", "terminate 0", "toolkit 0"}));
    EXPECT_FALSE(control<QPushButton>(&exiting, "开始1")->isEnabled());
    EXPECT_FALSE(tray_.system_icon().isVisible());
    EXPECT_TRUE(main_.isVisible());  // nothing else is done to the window
}

TEST_F(ClosePromptTest, CloseRequestOpensThePromptAndIsRefused) {
    CloseGuard* guard = install_close_guard(&main_, &tray_, recording_end());
    ASSERT_NE(guard, nullptr);
    bool left_open = true;
    when_prompt_opens([](QWidget* p) { control<QPushButton>(p, "开始1")->click(); }, &left_open);
    // The guard refuses the close request and runs the prompt instead, so close() returns false
    // even though the user answered.
    EXPECT_FALSE(main_.close());
    EXPECT_FALSE(left_open);
    EXPECT_TRUE(main_.isVisible());
    EXPECT_FALSE(guard->prompt_open());
    // With quitting on the last closed window off, hiding the main window through the first choice
    // does not end the application.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    // Confirming the first choice hides the window, yet the close itself is still refused.
    when_prompt_opens([](QWidget* p) { control<QPushButton>(p, "开始")->click(); }, &left_open);
    EXPECT_FALSE(main_.close());
    EXPECT_FALSE(left_open);
    EXPECT_FALSE(main_.isVisible());
    EXPECT_EQ(tray_.window(), &main_);
    // The caller owns the guard the install returns; the other tests hold it in a unique_ptr.
    delete guard;
}

TEST_F(ClosePromptTest, EveryOpeningStartsFromTheDefaults) {
    std::unique_ptr<CloseGuard> guard(install_close_guard(&main_, &tray_, recording_end()));
    // The first opening leaves the second choice checked and cancels; the second opening checks
    // the choice did not carry over.
    when_prompt_opens([](QWidget* p) {
        control<QRadioButton>(p, "单选框2")->click();
        control<QPushButton>(p, "开始1")->click();
    });
    guard->open_prompt();
    bool checked_default = false;
    when_prompt_opens([&](QWidget* p) {
        checked_default = control<QRadioButton>(p, "单选框1")->isChecked() &&
                          !control<QRadioButton>(p, "单选框2")->isChecked() &&
                          !control<QLabel>(p, "透明标签1")->isVisible();
        control<QPushButton>(p, "开始1")->click();
    });
    guard->open_prompt();
    EXPECT_TRUE(checked_default);
    EXPECT_TRUE(main_.isVisible());
}

TEST_F(ClosePromptTest, ExitThroughTheGuardEndsTheProcessInsideThePrompt) {
    std::unique_ptr<CloseGuard> guard(install_close_guard(&main_, &tray_, recording_end()));
    bool left_open = false;
    when_prompt_opens([this](QWidget* p) { choose_exit(p); }, &left_open);
    EXPECT_FALSE(main_.close());
    // The recorded end returned, so the prompt was still there with its buttons disabled.
    EXPECT_TRUE(left_open);
    EXPECT_EQ(ends_, (std::vector<std::string>{"keep", "terminate 0", "toolkit 0"}));
    EXPECT_EQ(tray_.window(), nullptr);
}

TEST_F(ClosePromptTest, EndOfSessionAsksOnlyWhenItMay) {
    std::unique_ptr<CloseGuard> guard(install_close_guard(&main_, &tray_, recording_end()));
    // false means the session may not wait for an answer, so no prompt opens.
    guard->answer_end_session_query(false);
    EXPECT_EQ(open_prompt_window(), nullptr);

    int opened = 0;
    when_prompt_opens([&](QWidget* p) {
        ++opened;
        control<QPushButton>(p, "开始1")->click();
    });
    guard->answer_end_session_query(true);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(main_.isVisible());
}

TEST_F(ClosePromptTest, SecondRequestWhileOpenDoesNotStackAnotherPrompt) {
    std::unique_ptr<CloseGuard> guard(install_close_guard(&main_, &tray_, recording_end()));
    // Closes any prompt stacked on the first, so that a fault shows as a count, not a hang.
    QWidget* first = nullptr;
    int stacked = 0;
    QTimer closer;
    closer.setInterval(0);
    // Rejects and counts any prompt other than the first, so that a stacked modal loop shows as a
    // count rather than a hang.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != first && w->isVisible() && w->objectName() == QString::fromUtf8("关闭提示")) {
                ++stacked;
                static_cast<QDialog*>(w)->reject();
            }
        }
    });
    when_prompt_opens([&](QWidget* p) {
        first = p;
        closer.start();
        // Each nested request runs inside the first prompt's loop and must neither open a second
        // prompt nor let the window close.
        EXPECT_FALSE(main_.close());
        guard->open_prompt();
        guard->answer_end_session_query(true);
        control<QPushButton>(p, "开始1")->click();
    });
    guard->open_prompt();
    closer.stop();
    EXPECT_EQ(stacked, 0);
    // The open flag falls back once the first prompt's cancel returns.
    EXPECT_FALSE(guard->prompt_open());
}

}  // namespace
}  // namespace korvane
