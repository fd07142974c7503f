// The pause between passes of --watch's monitor, set up as the command line sets it up: the
// minutes of --interval, or else of the settings file's 间隔 by the interval rule.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/watch_mode.h"
#include "cli_fixture.h"
#include "control/monitor_controller.h"
#include "monitor/monitor_cycle.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

class WatchIntervalTest : public test::CliFixture {
  protected:
    // The pause after the first pass of --watch's controller, over an empty table.
    int32_t first_pause(const std::vector<std::string>& args, std::string& messages) {
        std::vector<std::string> all{"--watch"};
        all.insert(all.end(), args.begin(), args.end());
        const CliParse parse = parse_cli_args(all);
        EXPECT_TRUE(parse.ok()) << parse.error;
        std::ostringstream err;
        LineLog log(err);
        MonitorRun run;
        struct FirstPause final : ControllerObserver {
            explicit FirstPause(MonitorRun& run) : run(run) {}
            void progress(const MonitorProgress& p) override {
                if (!p.done) return;
                pause = p.pause_ms;
                run.stop();
            }
            MonitorRun& run;
            int32_t pause = -1;
        } first(run);
        ControllerOptions options = watch_controller_options(parse.options, dir(), env_, log);
        options.observers = {&first};
        options.random = {};  // the interval itself, without the spread of each pass
        MemoryWatchTable table;
        MonitorController control(dir(), table, std::move(options));
        // The controller's own monitor, run on this thread until the first pause is known.
        NoEventPump events;
        monitor_loop(run, control.monitor().setup(), events);
        messages = err.str();
        return first.pause;
    }
};

TEST_F(WatchIntervalTest, PauseBetweenPassesIsTheOptionsOrTheSettingsFilesMinutes) {
    const std::string not_taken = "”不是 1 到 1440 的整数分钟，每轮间隔按 10 分钟\n";
    const struct {
        const char* settings;  // UTF-8 content of 配置.ini; nullptr for none
        std::vector<std::string> args;
        int32_t pause_ms;
        std::string messages;
    } cases[] = {
        {nullptr, {}, 600000, ""},
        {"[提醒设置]\r\n桌面提醒=1\r\n", {}, 600000, ""},
        {"[软件设置]\r\n间隔=3\r\n", {}, 180000, ""},
        {"[软件设置]\r\n间隔=1440\r\n", {}, 86400000, ""},
        {"[软件设置]\r\n间隔=\r\n", {}, 600000, "korvane-monitor: 配置.ini 的间隔“" + not_taken},
        {"[软件设置]\r\n间隔=0\r\n", {}, 600000, "korvane-monitor: 配置.ini 的间隔“0" + not_taken},
        {"[软件设置]\r\n间隔=abc0.5-3\r\n",
         {},
         600000,
         "korvane-monitor: 配置.ini 的间隔“abc0.5-3" + not_taken},
        {"[软件设置]\r\n间隔=1441\r\n",
         {},
         600000,
         "korvane-monitor: 配置.ini 的间隔“1441" + not_taken},
        {"[软件设置]\r\n间隔=0\r\n", {"--interval", "1"}, 60000, ""},
        {"[软件设置]\r\n间隔=3\r\n", {"--interval", "1440"}, 86400000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings file");
        std::filesystem::remove(settings_file_path(dir()));
        if (c.settings) {
            std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk_from_utf8(c.settings);
        }
        std::string messages;
        EXPECT_EQ(first_pause(c.args, messages), c.pause_ms);
        EXPECT_EQ(messages, c.messages);
    }
}

}  // namespace
}  // namespace korvane
