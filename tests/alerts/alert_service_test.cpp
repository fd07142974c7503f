// A monitor pass through the alert service to a loopback webhook: the alerts the window
// gets, and exactly what the endpoint receives.
#include "alerts/alert_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "alert_test_rows.h"
#include "support/loopback_server.h"
#include "support/zone_scope.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::check_result;
using test::LoopbackServer;
using test::watch_row;

// One pass over five rows: one coupon runs out, one comes back, the rest raise nothing.
std::vector<RowCheckResult> mixed_pass() {
    // Judging by the first body below, the state given to watch_row is the one the check found and
    // the second state is the one held before it. So 1001 runs out, 1002 comes back, and 1003
    // stays as it was. 1004 goes from unchecked to valid, and 1005 has a single failed check.
    return {
        check_result(watch_row("1001", state_gone()), state_valid(), 0),
        check_result(watch_row("1002", state_valid()), state_gone(), 1),
        check_result(watch_row("1003", state_valid()), state_valid(), 2),
        check_result(watch_row("1004", state_valid()), state_unchecked(), 3),
        check_result(watch_row("1005", state_failed()), state_valid(), 4),
    };
}

// Only channels[0] is set; everything else keeps the defaults, whose failure threshold is 3, so
// the single failure of row 1005 raises nothing here.
AlertSettings generic_settings(const LoopbackServer& server) {
    AlertSettings settings;
    settings.channels[0].channel = PushChannel::generic;
    settings.channels[0].url = server.url("/alerts");
    return settings;
}

TEST(AlertService, PassDeliversOneGoneAndOneBack) {
    test::ZoneScope zone("CST-8");
    LoopbackServer server;
    AlertService service(generic_settings(server));
    std::vector<AlertKind> returned;
    // The events returned by on_row_checked are what the window shows, and they do not wait for
    // any push to finish.
    for (const auto& result : mixed_pass()) {
        for (const auto& event : service.on_row_checked(result).events)
            returned.push_back(event.kind);
    }
    EXPECT_EQ(returned, (std::vector<AlertKind>{AlertKind::coupon_gone, AlertKind::coupon_back}));
    // drain_pushes waits at most 30 seconds for the sender to empty; true means nothing is left to
    // send.
    ASSERT_TRUE(service.drain_pushes(30s));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Every push is a POST to the path given in the settings, with a UTF-8 JSON body.
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/alerts");
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    }
    // For coupon_gone, claimed_now and rate sit under last_reading, while coupon_back below has
    // them at the top level. sold is 150 - 120 = 30, and checked_at carries +08:00 from the CST-8
    // zone scope.
    EXPECT_EQ(requests[0].body,
              "{\"event\": \"coupon_gone\", \"title\": \"商品1001\", \"product_id\": \"1001\", "
              "\"coupon_link\": \"https://coupon.localhost/c?id=1001\", \"sales_at_add\": \"120\", "
              "\"sales_now\": \"150\", \"sold\": \"30\", \"claimed_at_add\": \"200\", "
              "\"state\": \"优惠券不存在,或领光\", \"checked_at\": \"2026-12-12T14:05:00+08:00\", "
              "\"last_reading\": {\"claimed_now\": \"260\", \"rate\": \"50%\"}}");
    EXPECT_EQ(requests[1].body,
              "{\"event\": \"coupon_back\", \"title\": \"商品1002\", \"product_id\": \"1002\", "
              "\"coupon_link\": \"https://coupon.localhost/c?id=1002\", \"sales_at_add\": \"120\", "
              "\"sales_now\": \"150\", \"sold\": \"30\", \"claimed_at_add\": \"200\", "
              "\"claimed_now\": \"260\", \"rate\": \"50%\", \"state\": \"状态正常\", "
              "\"checked_at\": \"2026-12-12T14:05:00+08:00\"}");
    // The push status counts events, here one for each of the two requests.
    EXPECT_EQ(service.push_status().delivered_events, 2u);
}

TEST(AlertService, SettingsChooseKindsAndChannel) {
    test::ZoneScope zone("CST-8");
    LoopbackServer server;
    AlertSettings settings = generic_settings(server);
    // Turning coupon_back off removes 1002's alert. A threshold of 1 makes the single failure of
    // 1005 raise check_failed.
    settings.on_coupon_back = false;
    settings.failure_threshold = 1;
    AlertService service(settings);
    std::vector<AlertKind> returned;
    for (const auto& result : mixed_pass()) {
        for (const auto& event : service.on_row_checked(result).events)
            returned.push_back(event.kind);
    }
    EXPECT_EQ(returned, (std::vector<AlertKind>{AlertKind::coupon_gone, AlertKind::check_failed}));
    ASSERT_TRUE(service.drain_pushes(30s));
    // Requests arrive in row order, so the check_failed push is the second one.
    ASSERT_EQ(server.request_count(), 2u);
    EXPECT_NE(server.requests()[1].body.find("\"event\": \"check_failed\""), std::string::npos);

    // Without a channel the alerts still reach the window, and nothing is sent.
    settings.channels[0].channel = PushChannel::none;
    service.apply_settings(settings);
    EXPECT_EQ(service.on_row_checked(check_result(watch_row("2001", state_gone()), state_valid()))
                  .events.size(),
              1u);
    ASSERT_TRUE(service.drain_pushes(30s));
    EXPECT_EQ(server.request_count(), 2u);
}

// AlertSettings{} has no channel, so there is nothing to drain and even a zero wait returns true.
TEST(AlertService, NoChannelMeansNoSender) {
    AlertService service(AlertSettings{});
    EXPECT_EQ(service.on_row_checked(check_result(watch_row("1", state_gone()), state_valid()))
                  .events.size(),
              1u);
    EXPECT_TRUE(service.drain_pushes(0s));
    EXPECT_EQ(service.push_status().delivered_events, 0u);
}

// Each channel gets the kinds it takes; a channel that fails holds up neither the others nor
// the window, and the status counts what it could not deliver.
TEST(AlertService, ChannelsTakeTheirEventsAndOneFailingLeavesTheOthers) {
    test::ZoneScope zone("CST-8");
    LoopbackServer urgent;
    LoopbackServer all;
    LoopbackServer broken(
        [](const test::RecordedRequest&) { return test::Reply::with_status(500, "down"); });
    AlertSettings settings;
    settings.failure_threshold = 1;
    // Slot 0 takes only the listed kinds; slot 2, with an empty list, takes every kind. The slots
    // in between stay unset.
    settings.channels[0] = {PushChannel::generic, urgent.url("/urgent"), "",
                            std::vector{AlertKind::coupon_gone, AlertKind::check_failed}, false};
    settings.channels[2] = {PushChannel::generic, all.url("/all"), "", {}, true};
    settings.channels[4] = {PushChannel::generic, broken.url("/broken"), "", {}, false};
    // Retries every 50 ms for 200 ms, so the broken channel gives up well inside the 10-second
    // drain.
    AlertSenderOptions quick;
    quick.first_retry = 50ms;
    quick.longest_retry = 50ms;
    quick.retry_for = 200ms;
    AlertService service(settings, {}, quick);
    for (const auto& result : mixed_pass())
        service.on_row_checked(result);
    // The result is ignored because the broken channel never delivers, so the drain cannot report
    // success.
    service.drain_pushes(10s);

    const auto events_at = [](const LoopbackServer& server) {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            // 10 is the length of the "event": " prefix, so at points to the first letter of the
            // event name.
            const size_t at = r.body.find("\"event\": \"") + 10;
            out.push_back(r.body.substr(at, r.body.find('"', at) - at));
        }
        return out;
    };
    EXPECT_EQ(events_at(urgent), (std::vector<std::string>{"coupon_gone", "check_failed"}));
    EXPECT_EQ(events_at(all),
              (std::vector<std::string>{"coupon_gone", "coupon_back", "check_failed"}));
    // At least one attempt was made for each of the broken channel's three events; the number of
    // retries depends on timing.
    EXPECT_GE(broken.request_count(), 3u);
    const AlertSenderStatus status = service.push_status();
    // 5 is urgent's 2 plus all's 3, and the 3 given up are the broken channel's events.
    // push_status adds up every channel.
    EXPECT_EQ(status.delivered_events, 5u);
    EXPECT_EQ(status.given_up_events, 3u);
    EXPECT_FALSE(status.all_delivered());
}

}  // namespace
}  // namespace korvane
