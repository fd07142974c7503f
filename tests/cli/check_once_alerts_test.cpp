// --check-once with alert pushes to a loopback robot: a push that cannot be delivered fails
// the run and says why, and runs started one after another (as by a timer) go on from what
// the last one knew. The storm is in tests/long/alert_storm_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "shell/settings_file.h"
#include "support/loopback_server.h"

namespace korvane {
namespace {

using test::CliRun;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

class CheckOnceAlertsTest : public test::CliFixture {
  protected:
    void push_to(const std::string& channel, const std::string& url,
                 const std::string& extra = "") {
        std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk_from_utf8(
            "[提醒设置]\r\n推送方式=" + channel + "\r\n推送地址=" + url + "\r\n" + extra);
    }
    // The alert lines of standard error, in order.
    static std::vector<std::string> alert_lines(const std::string& err) {
        std::vector<std::string> out;
        for (size_t at = 0; at < err.size();) {
            const size_t end = err.find('\n', at);
            const std::string line = err.substr(at, end - at);
            if (line.find(": 提醒 ") != std::string::npos)
                out.push_back(line.substr(line.find("提醒 ")));
            at = end == std::string::npos ? err.size() : end + 1;
        }
        return out;
    }
};

// A push that cannot be delivered before the run ends fails it (exit 1), and standard error
// says how many alerts were not delivered and why.
TEST_F(CheckOnceAlertsTest, UndeliveredPushesFailTheRunAndSayWhy) {
    LoopbackServer failing([](const RecordedRequest&) { return Reply::with_status(500, "down"); });
    LoopbackServer rejecting([](const RecordedRequest&) {
        return Reply::with_status(200, "{\"errcode\":93000,\"errmsg\":\"invalid webhook url\"}");
    });
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/hook";
    const struct {
        const char* name;
        const char* channel;
        std::string url;
        const char* cause;
    } cases[] = {
        {"the hook answers 500", "通用", failing.url("/hook"), "HTTP 状态 500"},
        {"the robot refuses", "企业微信", rejecting.url("/robot"),
         "机器人错误 93000：invalid webhook url"},
        {"nothing listens", "通用", refused, "无法连接"},
        {"a file address", "通用", "file:///tmp/alerts.json", "协议不受支持"},
    };
    env_.push_drain_limit = std::chrono::milliseconds(1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(history_file_path(dir()));
        write_rows({{"保温杯", "120", "gone"}});
        push_to(c.channel, c.url);
        const CliRun r = run({"--check-once", "--no-pause"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("1 条提醒未能送达"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    }
}

// In quiet hours a run does not wait for them to end: it says the alert was held and not sent.
TEST_F(CheckOnceAlertsTest, QuietHoursHoldThePushAndTheRunSaysSo) {
    LoopbackServer hook([](const RecordedRequest&) { return Reply::with_status(200); });
    write_rows({{"保温杯", "120", "gone"}});
    push_to("通用", hook.url("/hook"), "免打扰时段=00:00-24:00\r\n");
    env_.push_drain_limit = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    const CliRun r = run({"--check-once", "--no-pause"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1 条提醒未能送达：1 条在免打扰时段内，暂不发送"), std::string::npos)
        << r.err;
    EXPECT_TRUE(hook.requests().empty());
}

// Each run is a new process, as when a timer starts --check-once. With --dry-run the list
// file keeps its old states, so only what the history file kept can tell a repeat from news.
TEST_F(CheckOnceAlertsTest, RunsFromATimerNeitherRepeatNorMissAlerts) {
    std::atomic<bool> coupon_gone{true};
    server_.set_handler([&](const RecordedRequest& r) {
        if (r.target.find("activityId=flip") != std::string::npos) {
            return coupon_gone ? Reply::ok("优惠券 您浏览店铺不存在或已经关闭")
                               : Reply::ok("<p>优惠券</p><i class=\"count\">9</i>");
        }
        return market(r);
    });
    write_rows({{"保温杯", "120", "flip"}, {"纯棉T恤", "bad", "3"}});
    std::ofstream(settings_file_path(dir()), std::ios::binary)
        << gbk_from_utf8("[提醒设置]\r\n失败次数=2\r\n");

    using Lines = std::vector<std::string>;
    const auto pass = [&] {
        const CliRun r = run({"--check-once", "--no-pause", "--dry-run"});
        return alert_lines(r.err);
    };
    EXPECT_EQ(pass(), Lines{"提醒 coupon_gone 120 保温杯：优惠券失效"});
    EXPECT_EQ(pass(), Lines{"提醒 check_failed bad 纯棉T恤：连续 2 次检测失败"});
    coupon_gone = false;
    EXPECT_EQ(pass(), Lines{"提醒 coupon_back 120 保温杯：优惠券恢复"});
    EXPECT_EQ(pass(), Lines{});
}

}  // namespace
}  // namespace korvane
