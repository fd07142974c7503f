// --report: a day's report printed from the history, and with --send pushed to the channels
// marked for it and no other; refused dates and stray options.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cli_fixture.h"
#include "history/check_samples.h"
#include "history/history_writer.h"
#include "shell/settings_file.h"
#include "support/loopback_server.h"

namespace korvane {
namespace {

using test::CliRun;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using test::row_check;

// 2026-12-11 00:00 in CST-8, the day before the fixture's clock.
constexpr int64_t kDayBefore = test::kSampleTime - (14 * 3600 + 5 * 60) - test::kDay;

// SetUp writes two samples for item 120 at 10:00 and 20:00 of the day before the fixture's clock;
// the report's +40 and "sold": 40 are 340 minus 300.
class ReportCommandTest : public test::CliFixture {
  protected:
    void SetUp() override {
        CliFixture::SetUp();
        HistoryWriter writer(history_file_path(dir()));
        writer.record(
            row_check({"120", "L", kDayBefore + 10 * 3600, 300, 5, "状态正常", "保温杯"}));
        writer.record(
            row_check({"120", "L", kDayBefore + 20 * 3600, 340, 9, "状态正常", "保温杯"}));
    }
    void settings(const std::string& utf8) {
        // The text is written in binary mode as GBK, so the CRLF line ends reach the program
        // unchanged.
        std::ofstream(settings_file_path(dir()), std::ios::binary) << gbk_from_utf8(utf8);
    }
};

const char* const kReport =
    "【每日报告】2026-12-11\n"
    "检测 0 轮；检测商品 1 个：状态正常 1，优惠券不存在 0，检测失败 0\n"
    "优惠券失效：无\n优惠券恢复：无\n销量前 10：\n  1. 保温杯（ID 120） +40\n全天检测失败：无\n";

TEST_F(ReportCommandTest, PrintsTheDayAskedForAndTodaySoFar) {
    const CliRun day = run({"--report", "--date", "2026-12-11"});
    EXPECT_EQ(day.status, 0) << day.err;
    EXPECT_EQ(day.out, kReport);
    const CliRun today = run({"--report"});
    EXPECT_EQ(today.status, 0) << today.err;
    // rfind with position 0 acts as a prefix test. Today's header runs to the fixture's 14:05, and
    // it counts 0 items because both samples fall on the day before.
    EXPECT_EQ(today.out.rfind("【每日报告】2026-12-12 00:00–14:05\n检测 0 轮；检测商品 0 个\n", 0),
              0u)
        << today.out;
}

TEST_F(ReportCommandTest, SendGoesToTheChannelsMarkedForTheReportOnly) {
    LoopbackServer reports([](const RecordedRequest&) { return Reply::with_status(200); });
    LoopbackServer alerts_only([](const RecordedRequest&) { return Reply::with_status(200); });
    // Only [推送3] carries 推送日报=1. [推送1] has no such key and must receive nothing, even though it is
    // a working channel.
    settings("[推送1]\r\n推送方式=通用\r\n推送地址=" + alerts_only.url("/a") +
             "\r\n[推送3]\r\n推送方式=通用\r\n推送地址=" + reports.url("/r") +
             "\r\n推送日报=1\r\n推送事件=coupon_gone\r\n");
    const CliRun r = run({"--report", "--date", "2026-12-11", "--send"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kReport);
    EXPECT_NE(r.err.find("日报已发到 1 个推送渠道"), std::string::npos) << r.err;
    // Exactly one request is expected, so the report is not sent twice.
    ASSERT_EQ(reports.requests().size(), 1u);
    const std::string body = reports.requests().front().body;
    EXPECT_EQ(body.rfind("{\"event\": \"daily_report\", \"date\": \"2026-12-11\"", 0), 0u) << body;
    EXPECT_NE(body.find("\"sold\": 40"), std::string::npos) << body;
    EXPECT_TRUE(alerts_only.requests().empty());
}

TEST_F(ReportCommandTest, SendFailsWithoutAChannelForItOrWhenItsRobotRefuses) {
    LoopbackServer hook([](const RecordedRequest&) { return Reply::with_status(200); });
    // The only channel has no 推送日报 key, so --send has nowhere to go and fails with status 1 before
    // any request.
    settings("[提醒设置]\r\n推送方式=通用\r\n推送地址=" + hook.url("/a") + "\r\n");
    const CliRun none = run({"--report", "--send"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("没有推送渠道接收日报"), std::string::npos) << none.err;
    EXPECT_TRUE(hook.requests().empty());

    LoopbackServer down([](const RecordedRequest&) { return Reply::with_status(500, "down"); });
    settings("[推送2]\r\n推送方式=通用\r\n推送地址=" + down.url("/r") + "\r\n推送日报=1\r\n");
    // Caps push_drain_limit at three seconds before the run whose every push is refused.
    env_.push_drain_limit = std::chrono::seconds(3);
    const CliRun refused = run({"--report", "--send"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("HTTP 状态 500"), std::string::npos) << refused.err;
}

TEST_F(ReportCommandTest, RefusesWhatIsNotADateAndOptionsOfTheReportElsewhere) {
    // Each date is refused: a day past the month's end, an unpadded month, no dashes, a day before
    // 1970, and a trailing non-digit.
    for (const char* date : {"2026-02-30", "2026-1-05", "20261205", "1969-12-31", "2026-12-1x"}) {
        const CliRun r = run({"--report", "--date", date});
        EXPECT_EQ(r.status, 2) << date;
        EXPECT_NE(r.err.find("--date 须是 YYYY-MM-DD"), std::string::npos) << r.err;
    }
    // --send without --report is a usage error (status 2) even alongside a valid command.
    const CliRun stray = run({"--check-once", "--send"});
    EXPECT_EQ(stray.status, 2);
    EXPECT_NE(stray.err.find("--send 只能与 --report 一起用"), std::string::npos) << stray.err;
}

}  // namespace
}  // namespace korvane
