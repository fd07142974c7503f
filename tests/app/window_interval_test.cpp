// The check interval in the window: what the box shows for the settings file's 间隔, the pause
// the window's own monitor then makes between passes, what "开始监视" leaves in the file, and
// what the box lets a user type.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/main_window.h"
#include "app/qt_event_pump.h"
#include "files/file_io.h"
#include "monitor/monitor_cycle.h"
#include "shell/settings_file.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class WindowIntervalTest : public test::WindowFixture {
  protected:
    void put_settings(const char* content) {
        fs::remove(settings_file_path(dir()));
        if (content) std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk(content);
    }
    Bytes settings() const {
        Bytes bytes;
        read_file(settings_file_path(dir()), bytes);
        return bytes;
    }
    // The window with the monitor's own pauses; an empty table sends no request.
    MainWindow& open() { return open_window(Shown::no, Pauses::own); }
    QLineEdit* box() { return named<QLineEdit>("编辑框4"); }

    // "开始监视", then the pause the window's monitor takes after its first pass, as its
    // progress tells the window; monitoring stopped again.
    int32_t first_pause() {
        struct FirstPause final : ControllerObserver {
            void progress(const MonitorProgress& p) override {
                if (p.done) pause = p.pause_ms;
            }
            std::atomic<int32_t> pause = -1;
        } first;
        controller().add_observer(&first);
        controller().monitor().setup().random = {};  // the interval itself, not its spread
        window().start_monitoring();
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.pause >= 0; }, 10000)) << "no pass ended";
        window().stop_monitoring();
        QtEventPump events;
        controller().shut_down(events);
        controller().remove_observer(&first);
        return first.pause;
    }
};

TEST_F(WindowIntervalTest, BoxAndPauseFollowTheSettingsFileAndAnInvalidLineIsKept) {
    const struct {
        const char* file;  // the settings file before the start; nullptr: none
        const char* box;
        int32_t pause_ms;
        const char* file_after;  // after "开始监视"
    } cases[] = {
        {nullptr, "10", 600000, "[软件设置]\r\n间隔=10\r\n"},
        // A first start that saved only the window's place wrote no interval.
        {"[窗口布局]\r\n最大化=0\r\n", "10", 600000,
         "[窗口布局]\r\n最大化=0\r\n[软件设置]\r\n间隔=10\r\n"},
        {"[软件设置]\r\n间隔=25\r\n", "25", 1500000, "[软件设置]\r\n间隔=25\r\n"},
        {"[软件设置]\r\n间隔=1\r\n", "1", 60000, "[软件设置]\r\n间隔=1\r\n"},
        {"[软件设置]\r\n间隔=1440\r\n", "1440", 86400000, "[软件设置]\r\n间隔=1440\r\n"},
        {"[软件设置]\r\n间隔= 30 \r\n", "30", 1800000, "[软件设置]\r\n间隔=30\r\n"},
        {"[软件设置]\r\n间隔=\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=abc0.5-3\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=0.5\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=0\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=-3\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=1441\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=99999999999999\r\n", "10", 600000, nullptr},
        {"[软件设置]\r\n间隔=十分钟\r\n", "10", 600000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no settings file");
        put_settings(c.file);
        open();
        EXPECT_EQ(box()->text(), QString::fromUtf8(c.box));
        EXPECT_EQ(first_pause(), c.pause_ms);
        // nullptr: a line the rule does not take stays as the user wrote it.
        EXPECT_EQ(settings(), gbk(c.file_after ? c.file_after : c.file));
    }
}

// A box the user changed replaces an invalid line, as typed: the monitor reads it by the
// interval rule, and a box left unfinished falls back to 10.
TEST_F(WindowIntervalTest, AChangedBoxIsWhatTheMonitorReadsAndWhatTheFileKeeps) {
    const struct {
        const char* typed;  // over the box's selected text; "\b" is a Backspace
        bool enter;
        const char* box;
        int32_t pause_ms;
    } cases[] = {
        {"7", false, "7", 420000},  {"1a5", false, "15", 900000}, {"2000", false, "200", 12000000},
        {"-3", false, "3", 180000}, {"0.5", false, "05", 300000}, {"0", false, "0", 600000},
        {"\b", false, "", 600000},  {"\b", true, "10", 600000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        put_settings("[软件设置]\r\n间隔=abc\r\n");
        open();
        QLineEdit* edit = box();
        edit->selectAll();
        for (const char* k = c.typed; *k; ++k) {
            if (*k == '\b') {
                QTest::keyClick(edit, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(edit, QString(QLatin1Char(*k)));
            }
        }
        if (c.enter) QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.box));
        EXPECT_EQ(first_pause(), c.pause_ms);
        EXPECT_EQ(read_interval_setting(dir()).value, c.box);
    }
}

}  // namespace
}  // namespace korvane
