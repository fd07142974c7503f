// The push sender against loopback webhooks, on a virtual clock where back-off and rate
// windows matter: retries, giving up, the rate limit with its merged message, the bounded
// queue, and a webhook that never answers.
#include "alerts/alert_sender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "pacing/time_window.h"
#include "support/loopback_server.h"
#include "support/zone_scope.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using test::VirtualClock;

constexpr auto kDrainLimit = 30s;

AlertEvent event_for(int id) {
    return alert_event_from_row(AlertKind::coupon_gone,
                                test::watch_row(std::to_string(id), state_gone()),
                                test::check_time());
}

// Answers from a script, noting the virtual time of each request.
class ScriptedWebhook {
  public:
    ScriptedWebhook(VirtualClock& clock, std::function<Reply(size_t index)> script)
        : server_([this, &clock, script = std::move(script)](const RecordedRequest&) {
              size_t index;
              {
                  std::lock_guard lock(mutex_);
                  index = times_.size();
                  times_.push_back(clock.elapsed_ms());
              }
              return script(index);
          }) {}

    LoopbackServer& server() { return server_; }
    std::vector<int64_t> times() {
        std::lock_guard lock(mutex_);
        return times_;
    }

  private:
    std::mutex mutex_;
    std::vector<int64_t> times_;
    LoopbackServer server_;  // last: its threads use the members above
};

// Holds requests until opened, so a test can queue events while one is in flight.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        opened_cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool open_ = false;
};

struct NoticeLog {
    std::mutex mutex;
    std::vector<AlertNotice> notices;
    AlertSender::NoticeCallback callback() {
        return [this](const AlertNotice& n) {
            std::lock_guard lock(mutex);
            notices.push_back(n);
        };
    }
    std::vector<AlertNotice> taken() {
        std::lock_guard lock(mutex);
        return notices;
    }
};

std::string field(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = body.find(key);
    if (at == std::string::npos) return {};
    return body.substr(at + key.size(), body.find('"', at + key.size()) - at - key.size());
}

TEST(AlertSender, RetriesWithBackOffUntilDelivered) {
    test::ZoneScope zone("CST-8");
    VirtualClock clock;
    ScriptedWebhook hook(clock, [](size_t i) { return Reply::with_status(i < 2 ? 500 : 200); });
    NoticeLog log;
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, log.callback(), {},
                       clock);
    ASSERT_TRUE(sender.submit(event_for(1)));
    ASSERT_TRUE(sender.drain(kDrainLimit));

    const auto requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        EXPECT_EQ(r.body, generic_event_json(event_for(1)));
    EXPECT_EQ(hook.times(), (std::vector<int64_t>{0, 5000, 15000}));
    const AlertSenderStatus status = sender.status();
    EXPECT_EQ(status.delivered_messages, 1u);
    EXPECT_EQ(status.delivered_events, 1u);
    EXPECT_EQ(status.given_up_events, 0u);
    EXPECT_EQ(status.queued, 0u);
    ASSERT_TRUE(status.last_result);
    EXPECT_TRUE(status.last_result->delivered());
    EXPECT_TRUE(log.taken().empty());
}

TEST(AlertSender, RobotErrorAnswerIsRetried) {
    const struct {
        const char* name;
        PushChannel channel;
        const char* error;
        const char* ok;
    } cases[] = {
        {"wecom", PushChannel::wecom, "{\"errcode\":45009,\"errmsg\":\"api freq out of limit\"}",
         "{\"errcode\":0,\"errmsg\":\"ok\"}"},
        {"dingtalk", PushChannel::dingtalk, "{\"errcode\":130101,\"errmsg\":\"send too fast\"}",
         "{\"errcode\":0,\"errmsg\":\"ok\"}"},
        {"feishu", PushChannel::feishu, "{\"code\":9499,\"msg\":\"too many request\"}",
         "{\"code\":0,\"msg\":\"success\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        ScriptedWebhook hook(
            clock, [&](size_t i) { return Reply::with_status(200, i == 0 ? c.error : c.ok); });
        AlertSender sender({c.channel, hook.server().url("/robot"), "SECx"}, {}, {}, clock);
        sender.submit(event_for(1));
        ASSERT_TRUE(sender.drain(kDrainLimit));
        EXPECT_EQ(hook.server().request_count(), 2u);
        EXPECT_EQ(hook.times(), (std::vector<int64_t>{0, 5000}));
        EXPECT_EQ(sender.status().delivered_events, 1u);
    }
}

TEST(AlertSender, GivesUpAfterTenMinutes) {
    VirtualClock clock;
    ScriptedWebhook hook(clock, [](size_t) { return Reply::with_status(500); });
    NoticeLog log;
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, log.callback(), {},
                       clock);
    sender.submit(event_for(1));
    ASSERT_TRUE(sender.drain(kDrainLimit));

    // Waits of 5, 10, 20, 40, 80 and then 160 seconds; the next would start after 600 s.
    EXPECT_EQ(hook.times(),
              (std::vector<int64_t>{0, 5000, 15000, 35000, 75000, 155000, 315000, 475000}));
    const auto notices = log.taken();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, AlertNotice::Kind::gave_up);
    EXPECT_EQ(notices[0].attempts, 8);
    ASSERT_EQ(notices[0].events.size(), 1u);
    EXPECT_EQ(notices[0].events[0].product_id, "1");
    EXPECT_EQ(notices[0].last.http_status, 500);
    EXPECT_EQ(notices[0].text, gbk("推送失败，已放弃 1 条提醒（尝试 8 次）：HTTP 状态 500"));
    EXPECT_EQ(sender.status().given_up_events, 1u);
    EXPECT_EQ(sender.status().delivered_events, 0u);

    // The sender goes on with the next event.
    sender.submit(event_for(2));
    ASSERT_TRUE(sender.drain(kDrainLimit));
    EXPECT_EQ(hook.server().request_count(), 16u);
}

// 30 events queued while the first is on its way: more wait than the minute's 19 places left,
// so they go merged, at once, and the window rolls on for later events.
TEST(AlertSender, MoreWaitingThanTheMinuteAllowsAreMerged) {
    test::ZoneScope zone("CST-8");
    VirtualClock clock;
    Gate gate;
    ScriptedWebhook hook(clock, [&](size_t i) {
        if (i == 0) gate.wait();
        return Reply::with_status(200);
    });
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, {}, {}, clock);
    sender.submit(event_for(1));
    ASSERT_TRUE(hook.server().wait_for_requests(1, kDrainLimit));
    for (int id = 2; id <= 30; ++id)
        sender.submit(event_for(id));
    gate.open();
    ASSERT_TRUE(sender.drain(kDrainLimit));

    auto requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(field(requests[0].body, "product_id"), "1");
    std::vector<AlertEvent> rest;
    for (int id = 2; id <= 30; ++id)
        rest.push_back(event_for(id));
    EXPECT_EQ(requests[1].body, generic_merged_json(rest));
    EXPECT_EQ(sender.status().delivered_events, 30u);
    EXPECT_EQ(sender.status().delivered_messages, 2u);

    // Fewer than the places left go singly.
    for (int id = 31; id <= 33; ++id)
        sender.submit(event_for(id));
    ASSERT_TRUE(sender.drain(kDrainLimit));
    requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(field(requests[2].body, "product_id"), "31");
    EXPECT_EQ(field(requests[4].body, "product_id"), "33");
    EXPECT_EQ(hook.times(), std::vector<int64_t>(5, 0));
}

// The daily report in the middle of a storm is never merged: the events before it go merged,
// the report on its own, then the events after it.
TEST(AlertSender, TheDailyReportGoesOnItsOwnThroughAStorm) {
    test::ZoneScope zone("CST-8");
    VirtualClock clock;
    Gate gate;
    ScriptedWebhook hook(clock, [&](size_t i) {
        if (i == 0) gate.wait();
        return Reply::with_status(200);
    });
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, {}, {}, clock);
    sender.submit(event_for(1));
    ASSERT_TRUE(hook.server().wait_for_requests(1, kDrainLimit));
    DailyReport report;
    report.from = {2026, 12, 12, 0, 0, 0};
    report.until = {2026, 12, 13, 0, 0, 0};
    for (int id = 2; id <= 30; ++id)
        sender.submit(event_for(id));
    sender.submit(daily_report_event(report, test::check_time()));
    for (int id = 31; id <= 60; ++id)
        sender.submit(event_for(id));
    gate.open();
    ASSERT_TRUE(sender.drain(kDrainLimit));

    const auto requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(field(requests[1].body, "event"), "merged");
    EXPECT_EQ(requests[2].body, daily_report_json(report));
    EXPECT_EQ(field(requests[3].body, "event"), "merged");
    EXPECT_EQ(sender.status().delivered_events, 61u);
}

// Quiet hours hold what is raised in them, and hand it all over as one message when they end;
// outside them events go as ever.
TEST(AlertSender, QuietHoursHoldEventsAndSendThemTogetherWhenTheyEnd) {
    test::ZoneScope zone("CST-8");
    VirtualClock clock;  // starts at 14:05:00 local time
    Gate gate;
    ScriptedWebhook hook(clock, [&](size_t i) {
        if (i == 0) gate.wait();
        return Reply::with_status(200);
    });
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, {}, {}, clock);
    // The first event is on its way when quiet hours begin; the next three are raised in them.
    sender.submit(event_for(1));
    ASSERT_TRUE(hook.server().wait_for_requests(1, kDrainLimit));
    sender.set_quiet_hours(parse_time_window("14:00-14:15").window);
    std::vector<AlertEvent> held;
    for (int id = 2; id <= 4; ++id) {
        held.push_back(event_for(id));
        sender.submit(event_for(id));
    }
    gate.open();
    ASSERT_TRUE(sender.drain(kDrainLimit));
    const auto requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(field(requests[0].body, "product_id"), "1");
    EXPECT_EQ(requests[1].body, generic_merged_json(held));
    EXPECT_EQ(hook.times(), (std::vector<int64_t>{0, 600000}));  // the summary at 14:15:00
}

TEST(AlertSender, AnEventOfQuietHoursGoesWhenTheyEndAndOneAfterThemAtOnce) {
    test::ZoneScope zone("CST-8");
    VirtualClock clock;  // starts at 14:05:00 local time
    ScriptedWebhook hook(clock, [](size_t) { return Reply::with_status(200); });
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, {}, {}, clock);
    sender.set_quiet_hours(parse_time_window("14:00-14:15").window);
    sender.submit(event_for(1));
    ASSERT_TRUE(sender.drain(kDrainLimit));
    EXPECT_EQ(hook.times(), std::vector<int64_t>{600000});  // at 14:15:00, not before
    sender.submit(event_for(2));
    ASSERT_TRUE(sender.drain(kDrainLimit));
    EXPECT_EQ(hook.times(), (std::vector<int64_t>{600000, 600000}));
    const auto requests = hook.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(field(requests[1].body, "product_id"), "2");
}

// A run about to exit does not wait for what quiet hours hold, and says it was not sent.
TEST(AlertSender, ADrainThatLeavesQuietHoursEventsReturnsAndCountsThem) {
    LoopbackServer server([](const RecordedRequest&) { return Reply::with_status(200); });
    AlertSender sender({PushChannel::generic, server.url("/hook"), ""});
    sender.set_quiet_hours(parse_time_window("00:00-24:00").window);  // quiet all day
    sender.submit(event_for(1));
    sender.submit(event_for(2));
    EXPECT_FALSE(sender.drain(300ms)) << "waiting for them does not end";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(sender.drain(kDrainLimit, AlertSender::QuietHeld::leave));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const AlertSenderStatus status = sender.status();
    EXPECT_EQ(status.queued, 2u);
    EXPECT_EQ(status.held, 2u);
    EXPECT_FALSE(status.all_delivered());
    EXPECT_EQ(describe_undelivered(status), gbk("2 条提醒未能送达：2 条在免打扰时段内，暂不发送"));
    EXPECT_TRUE(server.requests().empty());
}

// A storm: 300 events at once to robots with their size limits. At most 20 messages go out
// in the first minute, none is longer than the robot takes, and together they name every
// product.
TEST(AlertSender, StormReachesTheRobotWholeWithinItsLimits) {
    test::ZoneScope zone("CST-8");
    const struct {
        PushChannel channel;
        size_t limit;
    } cases[] = {{PushChannel::wecom, 4096},
                 {PushChannel::dingtalk, 20000},
                 {PushChannel::generic, 64 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8_from_gbk(push_channel_name(c.channel)));
        VirtualClock clock;
        Gate gate;
        ScriptedWebhook hook(clock, [&](size_t i) {
            if (i == 0) gate.wait();
            return Reply::with_status(200, "{\"errcode\":0}");
        });
        AlertSender sender({c.channel, hook.server().url("/hook"), ""}, {}, {}, clock);
        sender.submit(event_for(1000));
        ASSERT_TRUE(hook.server().wait_for_requests(1, kDrainLimit));
        for (int id = 1001; id < 1300; ++id)
            sender.submit(event_for(id));
        gate.open();
        ASSERT_TRUE(sender.drain(kDrainLimit));

        const auto requests = hook.server().requests();
        const auto times = hook.times();
        EXPECT_LE(std::count_if(times.begin(), times.end(), [](int64_t t) { return t < 60000; }),
                  20);
        std::string all;
        for (const auto& r : requests) {
            EXPECT_LE(r.body.size(), c.limit);
            all += r.body;
        }
        for (int id = 1000; id < 1300; ++id)
            EXPECT_NE(all.find(std::to_string(id)), std::string::npos) << id;
        EXPECT_EQ(sender.status().delivered_events, 300u);
        EXPECT_TRUE(sender.status().all_delivered());
    }
}

// A message the robot keeps rejecting waits for its retries on its own: the events after it
// go out meanwhile.
TEST(AlertSender, ARetriedMessageHoldsNoLaterOneBack) {
    VirtualClock clock;
    Gate gate;
    LoopbackServer server([&](const RecordedRequest& r) {
        const bool first = field(r.body, "product_id") == "1";
        if (first) gate.wait();  // until the later events are queued
        return Reply::with_status(first ? 500 : 200);
    });
    AlertSender sender({PushChannel::generic, server.url("/hook"), ""}, {}, {}, clock);
    sender.submit(event_for(1));
    ASSERT_TRUE(server.wait_for_requests(1, kDrainLimit));
    sender.submit(event_for(2));
    sender.submit(event_for(3));
    gate.open();
    ASSERT_TRUE(sender.drain(kDrainLimit));

    std::vector<std::string> ids;
    for (const auto& r : server.requests())
        ids.push_back(field(r.body, "product_id"));
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 4),
              (std::vector<std::string>{"1", "2", "3", "1"}));
    EXPECT_EQ(sender.status().delivered_events, 2u);
    EXPECT_EQ(sender.status().given_up_events, 1u);
}

// A drain that runs out says how many events are still not delivered, and why.
TEST(AlertSender, UndeliveredEventsAreCountedWithTheirCause) {
    LoopbackServer server([](const RecordedRequest&) {
        return Reply::with_status(200, "{\"errcode\":93000,\"errmsg\":\"invalid webhook url\"}");
    });
    AlertSender sender({PushChannel::wecom, server.url("/robot"), ""});
    sender.submit(event_for(1));
    sender.submit(event_for(2));
    EXPECT_FALSE(sender.drain(1500ms));
    const AlertSenderStatus status = sender.status();
    EXPECT_FALSE(status.all_delivered());
    EXPECT_EQ(status.queued, 2u);
    EXPECT_EQ(status.retrying, 2u);
    EXPECT_EQ(
        describe_undelivered(status),
        gbk("2 条提醒未能送达：2 条发送失败，仍待重试（机器人错误 93000：invalid webhook url）"));

    AlertSenderStatus mixed;
    mixed.queued = 5;
    mixed.retrying = 1;
    mixed.given_up_events = 2;
    mixed.dropped_events = 1;
    mixed.last_failure = DeliveryResult{DeliveryOutcome::transport_error, 0, 0, gbk("无法连接")};
    EXPECT_EQ(
        describe_undelivered(mixed),
        gbk("8 条提醒未能送达：1 条发送失败，仍待重试（发送失败：无法连接）；4 条仍在排队"
            "（每分钟最多发 20 条）；2 条多次重试后放弃（发送失败：无法连接）；1 条因队列已满或"
            "推送关闭而丢弃"));
    EXPECT_EQ(describe_undelivered(AlertSenderStatus{}), Text{});
}

TEST(AlertSender, FullQueueDropsTheOldest) {
    VirtualClock clock;
    Gate gate;
    ScriptedWebhook hook(clock, [&](size_t i) {
        if (i == 0) gate.wait();
        return Reply::with_status(200);
    });
    NoticeLog log;
    AlertSenderOptions options;
    options.queue_limit = 2;
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, log.callback(),
                       options, clock);
    sender.submit(event_for(1));
    ASSERT_TRUE(hook.server().wait_for_requests(1, kDrainLimit));
    for (int id = 2; id <= 6; ++id)
        sender.submit(event_for(id));
    EXPECT_EQ(sender.status().dropped_events, 3u);
    EXPECT_EQ(sender.status().queued, 3u);
    gate.open();
    ASSERT_TRUE(sender.drain(kDrainLimit));

    std::vector<std::string> ids;
    for (const auto& r : hook.server().requests())
        ids.push_back(field(r.body, "product_id"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "5", "6"}));
    const auto notices = log.taken();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, AlertNotice::Kind::dropped);
    EXPECT_EQ(notices[0].dropped, 3u);
}

// Enqueueing never waits for the network, and the sender stops at once although its
// request would hang for ten minutes: either fault would run into the test's time limit.
TEST(AlertSender, SilentWebhookHoldsNobodyUp) {
    LoopbackServer server(
        [](const RecordedRequest&) { return Reply::failing(Fault::never_reply); });
    AlertSenderOptions options;
    options.request_timeout_ms = 600000;
    options.queue_limit = 50;
    auto sender = std::make_unique<AlertSender>(
        PushTarget{PushChannel::generic, server.url("/hook"), ""}, nullptr, options);
    sender->submit(event_for(0));
    ASSERT_TRUE(server.wait_for_requests(1, kDrainLimit));

    auto submitting = std::async(std::launch::async, [&] {
        for (int id = 1; id <= 60; ++id)
            sender->submit(event_for(id));
    });
    ASSERT_EQ(submitting.wait_for(kDrainLimit), std::future_status::ready);
    const AlertSenderStatus status = sender->status();
    EXPECT_EQ(status.queued, 51u);
    EXPECT_EQ(status.dropped_events, 10u);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(sender->drain(0ms));
    sender.reset();
}

TEST(AlertSender, ClearedTargetDropsTheQueue) {
    VirtualClock clock;
    ScriptedWebhook hook(clock, [](size_t) { return Reply::with_status(500); });
    NoticeLog log;
    AlertSender sender({PushChannel::generic, hook.server().url("/hook"), ""}, log.callback(), {},
                       clock);
    ASSERT_TRUE(sender.submit(event_for(1)));
    sender.set_target({});
    EXPECT_FALSE(sender.submit(event_for(2)));
    ASSERT_TRUE(sender.drain(kDrainLimit));
    EXPECT_EQ(sender.status().queued, 0u);
    // Queued or already on its way, the event is dropped with the target.
    EXPECT_EQ(sender.status().dropped_events, 1u);
    EXPECT_EQ(log.taken().size(), 1u);
}

}  // namespace
}  // namespace korvane
