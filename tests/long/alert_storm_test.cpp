// A storm of gone coupons under --check-once, on the real clock: 300 coupons run out in one
// pass, and the run waits (at most its minute) until the robot has them all. Long: the rate
// limit is per minute, so the run takes most of one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "shell/settings_file.h"

namespace korvane {
namespace {

using test::CliRun;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;

class AlertStormTest : public test::CliFixture {};

// The robot (WeCom: 20 messages a minute, 4,096 bytes of markdown) gets at most 20 messages
// in the first minute, none too long, which together name every product; the run ends with
// every alert delivered.
TEST_F(AlertStormTest, AStormOfGoneCouponsReachesTheRobotWhole) {
    constexpr int kRows = 300;
    std::vector<std::string> ids;
    for (int i = 0; i < kRows; ++i)
        ids.push_back(std::to_string(600000 + i));
    std::vector<test::StartRow> rows;
    for (const std::string& id : ids)
        rows.push_back({"不锈钢保温杯 大容量 男女学生便携水杯 316食品级", id.c_str(), "gone"});
    write_rows(rows);

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::chrono::steady_clock::duration> arrivals;
    std::mutex mutex;
    LoopbackServer robot([&](const RecordedRequest&) {
        {
            std::lock_guard lock(mutex);
            arrivals.push_back(std::chrono::steady_clock::now() - started);
        }
        Reply reply = Reply::ok("{\"errcode\":0,\"errmsg\":\"ok\"}");
        return reply;
    });
    std::ofstream(settings_file_path(dir()), std::ios::binary)
        << gbk_from_utf8("[提醒设置]\r\n推送方式=企业微信\r\n推送地址=" +
                         robot.url("/cgi-bin/webhook/send?key=k") + "\r\n");
    env_.push_drain_limit = std::chrono::seconds(60);

    const CliRun r = run({"--check-once", "--no-pause", "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);

    const auto requests = robot.requests();
    size_t first_minute = 0;
    for (const auto at : arrivals)
        first_minute += at < std::chrono::seconds(60) ? 1 : 0;
    EXPECT_EQ(first_minute, requests.size()) << "all within the first minute";
    EXPECT_LE(first_minute, 20u);
    std::string all;
    for (const auto& request : requests) {
        EXPECT_LE(request.body.size(), 4096u);
        all += request.body;
    }
    int arrived = 0;
    for (const std::string& id : ids)
        arrived += all.find(id) != std::string::npos ? 1 : 0;
    EXPECT_EQ(arrived, kRows);
    std::printf("storm: %d events raised, %zu messages in the first minute, %d events arrived\n",
                kRows, first_minute, arrived);
}

}  // namespace
}  // namespace korvane
