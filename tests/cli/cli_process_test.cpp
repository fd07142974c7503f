// The real program as a child process, never with a display: a check, --watch ended by a
// signal, the data directory's lock between processes, arguments it does not know, output it
// cannot write, and what interrupted saves left.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "child_process.h"
#include "cli_fixture.h"
#include "files/file_io.h"
#include "shell/settings_file.h"
#include "support/http_test_client.h"
#include "watchlist/table_csv.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

#ifdef KM_MONITOR_BINARY
// The path of the built program, when the build defines KM_MONITOR_BINARY.
constexpr const char* kProgram = KM_MONITOR_BINARY;
#else
// nullptr makes every test of CliProcessTest skip in SetUp.
constexpr const char* kProgram = nullptr;
#endif

// Runs the real program as a child, pointed at the fixture's loopback marketplace and temporary
// data directory. The fixture's in-process run() stays available next to it.
class CliProcessTest : public test::CliFixture {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp before the fixture's own SetUp, so the test body does not
        // run.
        if (kProgram == nullptr) GTEST_SKIP() << "the program is not built (KM_BUILD_APP off)";
        CliFixture::SetUp();
    }
    // `stdout_file`, when given, is the child's standard output instead of a pipe.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args,
                                        const char* stdout_file = nullptr,
                                        bool with_data_dir = true) {
        // argv[0] is also the path that ChildProcess spawns, with no search of PATH. --data-dir
        // goes before the test's own arguments.
        std::vector<std::string> argv{kProgram};
        if (with_data_dir) argv.insert(argv.end(), {"--data-dir", dir().string()});
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = market_env();
        // No display and no toolkit platform: the command line must not need one.
        env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        auto child = std::make_unique<ChildProcess>(argv, env, stdout_file);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed start is recorded and the pointer is still returned.
        EXPECT_TRUE(child->started());
        return child;
    }

    // Waits until the marketplace has had `count` requests, at most `limit`.
    bool wait_for_requests(size_t count, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Polls the server's request count every 10 ms until it reaches count or the deadline
        // passes.
        while (server_.request_count() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

TEST_F(CliProcessTest, CheckOncePrintsJsonAndFailsForAnUnreadablePage) {
    // Figures come by ID: item "130" sells 130 and coupon "8" has 8 claimed, while item "bad"
    // answers 500, so the second row fails its check.
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "bad", "3"}});
    const auto child = start({"--check-once", "--format", "json", "--no-pause"});
    // Exit 1 because one of the two rows failed. ASSERT stops the output checks if the child is
    // still running after 30 s.
    ASSERT_EQ(child->wait_exit(30s), 1) << child->err();
    // The check time is the child's own clock: only its form is known.
    const std::regex stamp("\"checked_at\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00\"");
    // Each checked_at value comes from the child's own clock, so it is replaced with "T" after its
    // form is checked.
    const std::string out = std::regex_replace(child->out(), stamp, "\"checked_at\": \"T\"");
    // Coupon links point at the loopback host, because the MARKET_* variables name it.
    const std::string link = "http://" + host() + "/shop/coupon.htm?activityId=";
    // sold is sales_now minus sales_at_add: 130 − 100 = 30. The failed row leaves sales_now and
    // sold empty.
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
    // The failures are summed up in one line on standard error.
    EXPECT_EQ(child->err(), "korvane-monitor: 2 行中有 1 行检测失败\n");
    // Row 1 (zero-based) is the "bad" row. The list file is saved with its failed state even
    // though the run fails.
    EXPECT_EQ(saved_table()->get_cell(1, kColState), gbk("检测失败"));
}

TEST_F(CliProcessTest, WatchEndedBySignalSavesWhatItCheckedAndWritesTheHistory) {
    // Both stop signals get the same run. The history and the recorded requests are cleared each
    // round, and write_rows replaces the list file, so counts start fresh.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove(history_file_path(dir()));
        server_.clear_requests();
        // The second row's coupon page never answers: the signal comes mid-pass, after the
        // first row's check and before any pass could save it.
        write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "hang"}});
        const auto child = start({"--watch", "--interval", "1"});
        ASSERT_TRUE(child->wait_for_output(" 的 2 行，", 10s)) << child->out() << child->err();
        // Seeing the request for the "hang" coupon shows that the first row is done and the second
        // is stuck in the same pass.
        ASSERT_TRUE(wait_for_request("activityId=hang", 20s));
        child->signal(sig);
        // A watch stopped by a signal ends with status 0.
        ASSERT_EQ(child->wait_exit(10s), 0) << child->out() << child->err();
        EXPECT_NE(child->out().find(" 已停止：列表文件已保存，检测历史已写入\n"), std::string::npos)
            << child->out();
        // No pass summary may appear, because the pass was cut short.
        EXPECT_EQ(child->out().find("第 1 轮"), std::string::npos) << child->out();
        EXPECT_EQ(child->err(), "");

        const auto saved = saved_table();
        EXPECT_EQ(saved->get_cell(0, kColState), gbk("状态正常"));
        EXPECT_EQ(saved->get_cell(0, kColSalesNow), "130");
        EXPECT_EQ(saved->get_cell(1, kColState), gbk("未检测"));
        // The second row keeps its unchecked state but already has its sales figure from the item
        // page, which answered before the coupon page hung.
        EXPECT_EQ(saved->get_cell(1, kColSalesNow), "120");  // written before the hang
        EXPECT_EQ(history_of("130").size(), 1u);
        // Only the finished check reaches the history.
        EXPECT_EQ(history_of("120").size(), 0u);
    }
}

// Each line of standard output must be a +08:00 timestamp followed by a text. The texts are then
// compared in order: the start, one alert for the "gone" coupon before the pass summary, stopping,
// and stopped.
TEST_F(CliProcessTest, WatchLogsEachPassAndItsAlerts) {
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "gone"}});
    const auto child = start({"--watch", "--interval", "1"});
    ASSERT_TRUE(child->wait_for_output("第 1 轮：", 20s)) << child->out() << child->err();
    child->signal(SIGTERM);
    ASSERT_EQ(child->wait_exit(10s), 0) << child->err();
    const std::regex line("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00 (.*)");
    std::vector<std::string> texts;
    const std::string& out = child->out();
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        std::smatch m;
        const std::string l = out.substr(at, end - at);
        // ASSERT ends the test on the first line that is not a timestamp and a text, and prints
        // that line.
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        texts.push_back(m[1]);
        at = end + 1;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "开始监视 " + dir().string() + " 的 2 行，每轮间隔 1 分钟",
                         // The coupon that is gone from the first check raises one alert.
                         "提醒 coupon_gone 120 保温杯：优惠券失效",
                         "第 1 轮：检测 2 行，失败 0 行",
                         "正在停止",
                         "已停止：列表文件已保存，检测历史已写入",
                     }));
    EXPECT_EQ(history_of("130").size(), 1u);
}

// The interval comes from --interval first, then from the settings file's interval key, and
// otherwise is 10. A settings file without the key, or with 0, gives 10. The content is written in
// GBK with CRLF line ends. No list file is written, so the start line reports 0 rows.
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
        // Removed each round, so the previous case's settings cannot leak into this one.
        std::filesystem::remove(settings_file_path(dir()));
        if (c.settings) {
            std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk_from_utf8(c.settings);
        }
        std::vector<std::string> args{"--watch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto child = start(args);
        const std::string expected =
            "开始监视 " + dir().string() + " 的 0 行，每轮间隔 " + c.minutes + " 分钟\n";
        EXPECT_TRUE(child->wait_for_output(expected, 10s)) << child->out() << child->err();
        child->signal(SIGTERM);
        EXPECT_EQ(child->wait_exit(10s), 0);
    }
}

TEST_F(CliProcessTest, LockRefusesASecondProcessAndDiesWithItsHolder) {
    write_rows({{"纯棉T恤", "130", "8"}});
    // A watch with a long interval holds the directory.
    auto holder = start({"--watch", "--interval", "60"});
    ASSERT_TRUE(holder->wait_for_output("第 1 轮：", 20s)) << holder->out() << holder->err();

    const auto second = start({"--check-once", "--no-pause"});
    // The second process is refused with status 2 and a message that names the holder's pid.
    ASSERT_EQ(second->wait_exit(30s), 2);
    EXPECT_EQ(second->out(), "");
    EXPECT_EQ(second->err(), "korvane-monitor: 数据目录“" + dir().string() +
                                 "”正被另一个进程（进程号 " + std::to_string(holder->pid()) +
                                 "）使用：同一个数据目录同时只能由一个程序打开。\n");
    // The in-process run from this test process is refused in the same way.
    EXPECT_EQ(run({"--check-once", "--no-pause"}).status, 2);

    // Killed without a chance to let go: the lock goes with the process.
    holder->signal(SIGKILL);
    ASSERT_EQ(holder->wait_exit(10s), 128 + SIGKILL);
    const test::CliRun after = run({"--check-once", "--no-pause"});
    EXPECT_EQ(after.status, 0) << after.err;
}

// Without a display the window's toolkit aborts: what the window does not take must never
// reach it.
TEST_F(CliProcessTest, ArgumentsItDoesNotKnowAreUsageErrorsWithoutADisplay) {
    // Every usage error is followed by this usage line on standard error.
    const std::string usage =
        "用法：korvane-monitor [--data-dir 目录] [命令 [选项]]（说明见 --help）\n";
    const struct {
        std::vector<std::string> args;
        bool with_data_dir;
        const char* error;
    } cases[] = {
        {{"--chek-once"}, true, "未知选项“--chek-once”"},
        {{"-x"}, false, "未知选项“-x”"},
        {{"--foo=1"}, false, "未知选项“--foo”"},
        {{"stray"}, true, "多余的参数“stray”"},
        {{"-platform"}, false, "未知选项“-platform”"},
        {{"--data-dir"}, false, "--data-dir 缺少值"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // with_data_dir false runs the arguments exactly as listed, with no --data-dir put in
        // front.
        const auto child = start(c.args, nullptr, c.with_data_dir);
        EXPECT_EQ(child->wait_exit(10s), 2) << child->err();
        EXPECT_EQ(child->out(), "");
        EXPECT_EQ(child->err(), std::string("korvane-monitor: ") + c.error + "\n" + usage);
    }
}

TEST_F(CliProcessTest, OutputThatCannotBeWrittenFailsTheRunWithTheReason) {
    write_rows({{"纯棉T恤", "130", "8"}});
    const std::vector<std::string> cases[] = {
        {"--check-once", "--no-pause"},
        {"--check-once", "--no-pause", "--format", "csv"},
        {"--check-once", "--no-pause", "--format", "json"},
        {"--export-table", (dir() / "t.csv").string()},
        {"--export-history", (dir() / "h.csv").string()},
        {"--help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // /dev/full makes each write to standard output fail with a full disk, error 28. Each
        // command must end with 1 and give that reason in one line.
        const auto child = start(args, "/dev/full");
        EXPECT_EQ(child->wait_exit(30s), 1) << child->err();
        EXPECT_EQ(child->err(), "korvane-monitor: 无法写入标准输出：磁盘空间不足（错误代码 28）\n");
    }
    // What the runs wrote besides their output is whole.
    EXPECT_EQ(saved_table()->get_cell(0, kColState), gbk("状态正常"));
    // The three --check-once runs each recorded one check of "130".
    EXPECT_EQ(checks_of("130"), 3);
    Bytes exported;
    ASSERT_TRUE(read_file(dir() / "t.csv", exported));
    EXPECT_EQ(exported, table_csv(*saved_table()));
}

// The log is not what a watch is for: it goes on checking, saving and alerting, says at once
// on standard error that its log is lost, and ends with a failure.
TEST_F(CliProcessTest, AWatchWhoseLogCannotBeWrittenGoesOnAndFailsWhenStopped) {
    write_rows({{"纯棉T恤", "130", "8"}});
    // With standard output on /dev/full, the log cannot show when the first pass ends.
    const auto child = start({"--watch", "--interval", "1"}, "/dev/full");
    // The first pass has ended once its result is in the list file.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (saved_table()->get_cell(0, kColState) != gbk("状态正常") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    child->signal(SIGTERM);
    ASSERT_EQ(child->wait_exit(10s), 1) << child->err();
    // On standard error: first one line that the log is lost and the watch goes on, then at stop a
    // count of the log lines that could not be written.
    const std::regex said(
        "korvane-monitor: 日志无法写入标准输出：磁盘空间不足（错误代码 28）；监视继续进行\n"
        "korvane-monitor: 有 ([0-9]+) 行日志没能写入标准输出\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(child->err(), m, said)) << child->err();
    // At least 4 lines are lost: the start, a pass, stopping and stopped.
    EXPECT_GE(std::stoi(m[1]), 4);  // the start, a pass, stopping, stopped
    EXPECT_EQ(saved_table()->get_cell(0, kColState), gbk("状态正常"));
    EXPECT_GE(history_of("130").size(), 1u);
}

// One fault per case: a list file record that is cut short, or a directory standing where the
// history file goes. Either way the watch runs its pass, saves, and ends with status 1 when
// stopped. The stop line says whether the history was written in full.
TEST_F(CliProcessTest, AWatchOnAPartlyReadListOrWithoutAHistoryFailsWhenStopped) {
    const struct {
        const char* name;
        std::function<void()> arrange;  // after a list file of one row is written
        const char* err;                // the start of standard error
        const char* stopped;            // the last log line
    } cases[] = {
        {"a record of the list file is incomplete", [this] { add_incomplete_record(); },
         "korvane-monitor: “data2.db”没有完整读入：1 条记录不完整，未载入。",
         "已停止：列表文件已保存，检测历史已写入"},
        {"the history cannot be written", [this] { block_history(); }, "",
         "已停止：列表文件已保存，检测历史未能全部写入"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, because block_history leaves a directory where the history file goes.
        std::filesystem::remove_all(history_file_path(dir()));
        write_rows({{"纯棉T恤", "130", "8"}});
        c.arrange();
        const auto child = start({"--watch", "--interval", "60"});
        ASSERT_TRUE(child->wait_for_output("第 1 轮：检测 1 行，失败 0 行", 20s))
            << child->out() << child->err();
        child->signal(SIGTERM);
        ASSERT_EQ(child->wait_exit(10s), 1) << child->out() << child->err();
        // An empty err prefix matches any standard error, so the blocked-history case does not pin
        // it.
        EXPECT_EQ(child->err().rfind(c.err, 0), 0u) << child->err();
        EXPECT_NE(child->out().find(std::string(" ") + c.stopped + "\n"), std::string::npos)
            << child->out();
        EXPECT_EQ(saved_table()->get_cell(0, kColState), gbk("状态正常"));
    }
}

TEST_F(CliProcessTest, LeftoversOfDeadProcessesGoOnceTheDirectoryIsLocked) {
    // A pid no process has: a child that has exited and been reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getpid());
    const std::string settings = settings_file_path(dir()).filename().string();

    for (const auto& args : {std::vector<std::string>{"--check-once", "--no-pause"},
                             std::vector<std::string>{"--watch", "--interval", "60"}}) {
        SCOPED_TRACE(args[0]);
        write_rows({{"纯棉T恤", "130", "8"}});
        std::vector<std::filesystem::path> leftovers;
        for (int n = 0; n < 10; ++n) {
            leftovers.push_back(dir() / ("data2.db.tmp-" + dead + "-" + std::to_string(n)));
            leftovers.push_back(dir() / (settings + ".tmp-" + dead + "-" + std::to_string(n)));
        }
        // The live pid's save and a file name the program does not own must both stay.
        const std::filesystem::path kept[] = {
            dir() / ("data2.db.tmp-" + alive + "-0"),  // a save of a running process
            dir() / ("notes.txt.tmp-" + dead + "-0"),  // not a file of ours
        };
        for (const auto& file : leftovers)
            std::ofstream(file) << "x";
        for (const auto& file : kept)
            std::ofstream(file) << "x";

        const auto child = start(args);
        if (args[0] == "--watch") {
            ASSERT_TRUE(child->wait_for_output("第 1 轮：", 20s)) << child->out() << child->err();
            child->signal(SIGTERM);
        }
        ASSERT_EQ(child->wait_exit(30s), 0) << child->err();
        for (const auto& file : leftovers)
            EXPECT_FALSE(std::filesystem::exists(file)) << file;
        for (const auto& file : kept)
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        // Removed at the end of each round so the next command starts with the same set.
        for (const auto& file : kept)
            std::filesystem::remove(file);
    }
}

// The console beside a watch: it listens before the monitor starts, takes the folder's token,
// a new token from another process ends the old one at once, and no token reaches the log.
TEST_F(CliProcessTest, WatchServesTheConsoleWithTheFoldersTokenWhichNeverReachesTheLog) {
    write_rows({{"纯棉T恤", "130", "8"}, {"保温杯", "120", "gone"}});
    // Runs a child with only --show-token or --new-token, strips the trailing newline, and expects
    // a 43-character token.
    const auto token_of = [&](const char* option) {
        const auto child = start({option});
        EXPECT_EQ(child->wait_exit(10s), 0) << child->err();
        std::string token = child->out();
        if (!token.empty() && token.back() == '\n') token.pop_back();
        EXPECT_EQ(token.size(), 43u) << token;
        return token;
    };
    const std::string first = token_of("--show-token");
    // Two runs of --show-token give the same token, so the token is kept with the data directory.
    EXPECT_EQ(token_of("--show-token"), first);

    // Port 0 leaves the choice of port to the child; the real port is read from its console line
    // in the log.
    const auto child = start({"--watch", "--interval", "1", "--serve", "127.0.0.1:0"});
    ASSERT_TRUE(child->wait_for_output("第 1 轮：", 20s)) << child->out() << child->err();
    const std::smatch found = [&] {
        std::smatch m;
        std::regex_search(child->out(), m,
                          std::regex("网页控制台：http://127\\.0\\.0\\.1:(\\d+)/"));
        return m;
    }();
    ASSERT_FALSE(found.empty()) << child->out();
    const std::string rows = "http://127.0.0.1:" + found[1].str() + "/api/rows";
    const auto status_with = [&](const std::string& token) {
        return test::http_call({"GET", rows, {"Authorization: Bearer " + token}}).status;
    };
    const test::HttpAnswer listed =
        test::http_call({"GET", rows, {"Authorization: Bearer " + first}});
    EXPECT_EQ(listed.status, 200);
    // The row list answers with the state of the "gone" coupon, so the first pass's results are
    // served.
    EXPECT_NE(listed.body.find("\"state\":\"优惠券不存在,或领光\""), std::string::npos);
    // A token with one extra character is refused with 401.
    EXPECT_EQ(status_with(first + "x"), 401);

    const std::string second = token_of("--new-token");
    EXPECT_NE(second, first);
    // A --new-token from another process ends the old token at once, while the watch is still
    // running.
    EXPECT_EQ(status_with(first), 401);
    EXPECT_EQ(status_with(second), 200);

    child->signal(SIGTERM);
    ASSERT_EQ(child->wait_exit(10s), 0) << child->err();
    // Neither token may appear anywhere in the watch's output or error stream.
    for (const std::string& token : {first, second}) {
        EXPECT_EQ(child->out().find(token), std::string::npos);
        EXPECT_EQ(child->err().find(token), std::string::npos);
    }
}

TEST_F(CliProcessTest, AConsoleOpenToTheNetworkWithoutTlsIsWarnedOfOnce) {
    write_rows({{"纯棉T恤", "130", "8"}});
    const auto child = start({"--watch", "--interval", "60", "--serve", "0.0.0.0:0"});
    ASSERT_TRUE(child->wait_for_output("开始监视", 10s)) << child->err();
    child->signal(SIGTERM);
    ASSERT_EQ(child->wait_exit(10s), 0) << child->err();
    const std::string& err = child->err();
    // Exactly one line on standard error: the warning, which also mentions a reverse proxy.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("警告：网页控制台对 0.0.0.0 开放而没有 TLS"), std::string::npos) << err;
    EXPECT_NE(err.find("反向代理"), std::string::npos) << err;
}

TEST_F(CliProcessTest, AConsoleThatCannotListenEndsTheWatchBeforeItChecks) {
    write_rows({{"纯棉T恤", "130", "8"}});
    // The port is taken by another listener.
    test::LoopbackServer other{[](const test::RecordedRequest&) { return test::Reply::ok("x"); }};
    const auto child = start({"--watch", "--serve", "127.0.0.1:" + std::to_string(other.port())});
    // The watch ends with status 2 and names the address it could not listen on.
    EXPECT_EQ(child->wait_exit(10s), 2);
    EXPECT_NE(child->err().find("网页控制台无法在 127.0.0.1:" + std::to_string(other.port())),
              std::string::npos)
        << child->err();
    // The marketplace got no request, so no check ran before the watch ended.
    EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace korvane
