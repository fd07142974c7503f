// The real program as a child process: a check without a display, --watch ended by a signal,
// and the data directory's lock between processes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "child_process.h"
#include "cli_fixture.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

#ifdef KM_MONITOR_BINARY
constexpr const char* kProgram = KM_MONITOR_BINARY;
#else
constexpr const char* kProgram = nullptr;
#endif

class CliProcessTest : public test::CliFixture {
  protected:
    void SetUp() override {
        if (kProgram == nullptr) GTEST_SKIP() << "the program is not built (KM_BUILD_APP off)";
        CliFixture::SetUp();
    }
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{kProgram, "--data-dir", dir().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = market_env();
        // No display: the command line must not need one.
        env.push_back("DISPLAY=");
        env.push_back("WAYLAND_DISPLAY=");
        auto child = std::make_unique<ChildProcess>(argv, env);
        EXPECT_TRUE(child->started());
        return child;
    }
};

TEST_F(CliProcessTest, CheckOncePrintsJsonAndFailsForAnUnreadablePage) {
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "bad", "3"}});
    const auto child = start({"--check-once", "--format", "json", "--no-pause"});
    ASSERT_EQ(child->wait_exit(30s), 1) << child->err();
    // The check time is the child's own clock: only its form is known.
    const std::regex stamp("\"checked_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00\"");
    const std::string out = std::regex_replace(child->out(), stamp, "\"checked_at\": \"T\"");
    const std::string link = "http://" + host() + "/shop/coupon.htm?activityId=";
    EXPECT_EQ(
        out,
        "[\n"
        "  {\"row\": 1, \"title\": \"纯棉T恤\", \"product_id\": \"130\", \"coupon_link\": \"" +
            link +
            "8&sellerId=9\", \"sales_at_add\": \"100\", \"sales_now\": \"130\", \"sold\": "
            "\"30\", \"claimed_at_add\": \"5\", \"claimed_now\": \"8\", \"rate\": \"375\", "
            "\"state\": \"状态正常\", \"checked_at\": \"T\"},\n"
            "  {\"row\": 2, \"title\": \"保温杯\", \"product_id\": \"bad\", \"coupon_link\": "
            "\"" +
            link +
            "3&sellerId=9\", \"sales_at_add\": \"100\", \"sales_now\": \"\", \"sold\": \"\", "
            "\"claimed_at_add\": \"5\", \"claimed_now\": \"3\", \"rate\": \"0\", \"state\": "
            "\"检测失败\", \"checked_at\": \"T\"}\n"
            "]\n");
    EXPECT_EQ(child->err(), "korvane-monitor: 1 of 2 rows failed their check\n");
    EXPECT_EQ(saved_table()->get_cell(1, kColState), gbk("检测失败"));
}

TEST_F(CliProcessTest, WatchEndedBySignalSavesWhatItCheckedAndWritesTheHistory) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove(history_file_path(dir()));
        server_.clear_requests();
        // The second row's coupon page never answers: the signal comes mid-pass, after the
        // first row's check and before any pass could save it.
        write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "hang"}});
        const auto child = start({"--watch", "--interval", "1"});
        ASSERT_TRUE(child->wait_for_output("watching 2 rows", 10s)) << child->out() << child->err();
        ASSERT_TRUE(wait_for_request("activityId=hang", 20s));
        child->signal(sig);
        ASSERT_EQ(child->wait_exit(10s), 0) << child->out() << child->err();
        EXPECT_NE(child->out().find(" stopped: list file saved, history written\n"),
                  std::string::npos)
            << child->out();
        EXPECT_EQ(child->out().find("pass 1"), std::string::npos) << child->out();
        EXPECT_EQ(child->err(), "");

        const auto saved = saved_table();
        EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
        EXPECT_EQ(saved->get_cell(0, kColSalesNow), "130");
        EXPECT_EQ(saved->get_cell(1, kColState), gbk("未检测"));
        EXPECT_EQ(saved->get_cell(1, kColSalesNow), "120");  // written before the hang
        EXPECT_EQ(history_of("130").size(), 1u);
        EXPECT_EQ(history_of("120").size(), 0u);
    }
}

TEST_F(CliProcessTest, WatchLogsEachPassAndItsAlerts) {
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "gone"}});
    const auto child = start({"--watch", "--interval", "1"});
    ASSERT_TRUE(child->wait_for_output("pass 1:", 20s)) << child->out() << child->err();
    child->signal(SIGTERM);
    ASSERT_EQ(child->wait_exit(10s), 0) << child->err();
    const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00 (.*)");
    std::vector<std::string> texts;
    const std::string& out = child->out();
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        std::smatch m;
        const std::string l = out.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        texts.push_back(m[1]);
        at = end + 1;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "watching 2 rows of " + dir().string() + ", 1 minutes between passes",
                         // The coupon that is gone from the first check raises one alert.
                         "alert coupon_gone 120 保温杯: 优惠券失效",
                         "pass 1: 2 rows checked, 0 failed",
                         "stopping",
                         "stopped: list file saved, history written",
                     }));
    EXPECT_EQ(history_of("130").size(), 1u);
}

TEST_F(CliProcessTest, WatchIntervalComesFromTheOptionOrTheSettingsFile) {
    const struct {
        const char* settings;  // UTF-8 content of 配置.ini; nullptr for none
        std::vector<std::string> args;
        const char* minutes;
    } cases[] = {
        {nullptr, {}, "10"},
        {"[软件设置]\r\n间隔=3\r\n", {}, "3"},
        {"[软件设置]\r\n间隔=3\r\n", {"--interval", "1"}, "1"},
        {"[提醒设置]\r\n桌面提醒=1\r\n", {}, "10"},
        {"[软件设置]\r\n间隔=0\r\n", {}, "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        std::filesystem::remove(settings_file_path(dir()));
        if (c.settings) {
            std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk_from_utf8(c.settings);
        }
        std::vector<std::string> args{"--watch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto child = start(args);
        const std::string expected =
            "watching 0 rows of " + dir().string() + ", " + c.minutes + " minutes between passes\n";
        EXPECT_TRUE(child->wait_for_output(expected, 10s)) << child->out() << child->err();
        child->signal(SIGTERM);
        EXPECT_EQ(child->wait_exit(10s), 0);
    }
}

TEST_F(CliProcessTest, LockRefusesASecondProcessAndDiesWithItsHolder) {
    write_rows({{"纯棉T恤", "130", "8"}});
    // A watch with a long interval holds the directory.
    auto holder = start({"--watch", "--interval", "60"});
    ASSERT_TRUE(holder->wait_for_output("pass 1:", 20s)) << holder->out() << holder->err();

    const auto second = start({"--check-once", "--no-pause"});
    ASSERT_EQ(second->wait_exit(30s), 2);
    EXPECT_EQ(second->out(), "");
    EXPECT_EQ(second->err(), "korvane-monitor: 数据目录“" + dir().string() +
                                 "”正被另一个进程（进程号 " + std::to_string(holder->pid()) +
                                 "）使用：同一个数据目录同时只能由一个程序打开。\n");
    EXPECT_EQ(run({"--check-once", "--no-pause"}).status, 2);

    // Killed without a chance to let go: the lock goes with the process.
    holder->signal(SIGKILL);
    ASSERT_EQ(holder->wait_exit(10s), 128 + SIGKILL);
    const test::CliRun after = run({"--check-once", "--no-pause"});
    EXPECT_EQ(after.status, 0) << after.err;
}

}  // namespace
}  // namespace korvane
