// The check session over a real data directory: row checks become history records and alert
// events, pushes reach a loopback endpoint, and the settings file decides what happens.
#include "session/check_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "alerts/alert_test_rows.h"
#include "history/history_reader.h"
#include "shell/settings_file.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/zone_scope.h"
#include "text/code_page.h"
#include "text/local_time.h"
#include "watchlist/memory_watch_table.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::check_result;
using test::LoopbackServer;
using test::RecordedRequest;
using test::Reply;
using test::watch_row;

// 2026-12-12 14:05:00 in UTC+8, the time of test::check_result.
constexpr int64_t kCheckEpoch = 1797055500;

// Each test gets its own zone, data directory and loopback push endpoint. The option callbacks
// append to notices_ and events_ under mutex_, so any read taken while a session is still running
// must hold that lock too.
class CheckSessionTest : public ::testing::Test {
  protected:
    // Settings go to disk as code-page text, written in binary so the CRLF line ends stay exactly
    // as given.
    void write_settings(const std::string& utf8) {
        std::ofstream(settings_file_path(dir_.path()), std::ios::binary) << gbk_from_utf8(utf8);
    }
    // Builds an alert-settings section that chooses the generic push method, aimed at the server's
    // /alerts path, with any extra lines appended.
    std::string push_section(const std::string& extra = "") const {
        return "[提醒设置]\r\n推送方式=通用\r\n推送地址=" + server_.url("/alerts") + "\r\n" + extra;
    }
    // Each event is kept as its kind plus the product id, e.g. coupon_gone 1001, so whole runs
    // compare as one vector.
    CheckSessionOptions collecting_options() {
        CheckSessionOptions options;
        options.on_notice = [this](const Text& message) {
            std::lock_guard lock(mutex_);
            notices_.push_back(utf8_from_gbk(message));
        };
        options.on_alerts = [this](const std::vector<AlertEvent>& events) {
            std::lock_guard lock(mutex_);
            for (const AlertEvent& e : events)
                events_.push_back(std::string(alert_kind_name(e.kind)) + " " + e.product_id);
        };
        return options;
    }
    // Lists a product's stored checks as local ISO time plus state, in the order visit gives them.
    // Failures are reported with EXPECT, so whatever was read so far is still returned.
    std::vector<std::string> history_of(const std::string& product_id) {
        HistoryReader reader;
        std::vector<std::string> out;
        EXPECT_TRUE(reader.open(history_file_path(dir_.path()))) << reader.error();
        EXPECT_TRUE(reader.visit(product_id, [&](const StoredCheck& c) {
            out.push_back(iso8601_from_epoch(c.checked_at) + " " + std::string(c.state));
        }));
        return out;
    }

    test::ZoneScope zone_{"CST-8"};
    test::TempDir dir_{"session"};
    LoopbackServer server_;
    std::mutex mutex_;
    std::vector<std::string> notices_;
    std::vector<std::string> events_;
};

// check_result pairs the row's new state with the state it had before. 1001 goes valid, then gone,
// and raises coupon_gone; 1002 stays gone, then comes back, and raises coupon_back; 1003 raises
// nothing.
TEST_F(CheckSessionTest, ChecksAreRecordedAndRaiseTheirEventsAndPushes) {
    write_settings(push_section());
    {
        CheckSession session(dir_.path(), collecting_options());
        // 1001: checked valid, then gone; 1002: gone, then back; 1003: valid twice.
        session.on_row_result(check_result(watch_row("1001", state_valid()), state_unchecked()));
        session.on_row_result(check_result(watch_row("1002", state_gone()), state_gone()));
        session.on_row_result(check_result(watch_row("1003", state_valid()), state_unchecked()));
        session.on_row_result(check_result(watch_row("1001", state_gone()), state_valid()));
        session.on_row_result(check_result(watch_row("1002", state_valid()), state_gone()));
        session.on_row_result(check_result(watch_row("1003", state_valid()), state_valid()));
        // finish waits up to 30 seconds for the queued pushes to go out.
        ASSERT_TRUE(session.finish(30s).pushes_delivered);
        EXPECT_EQ(session.alerts().push_status().delivered_events, 2u);
        // written counts all six records handed over, although 1003's equal second check is stored
        // as one record, as checked below.
        EXPECT_EQ(session.history().written(), 6u);
    }
    EXPECT_EQ(events_, (std::vector<std::string>{"coupon_gone 1001", "coupon_back 1002"}));
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("\"event\": \"coupon_gone\", \"title\": \"商品1001\""),
              std::string::npos);
    EXPECT_NE(requests[1].body.find("\"event\": \"coupon_back\", \"title\": \"商品1002\""),
              std::string::npos);
    EXPECT_EQ(history_of("1001"),
              (std::vector<std::string>{"2026-12-12T14:05:00+08:00 状态正常",
                                        "2026-12-12T14:05:00+08:00 优惠券不存在,或领光"}));
    EXPECT_EQ(history_of("1003").size(), 1u) << "two equal checks are one record";
    EXPECT_TRUE(notices_.empty());
}

// Settings are read when the session starts and on reload_alert_settings, and at no other time.
// Row 1 comes while gone alerts are off, and row 2 before the new file is read, so neither raises
// an event; row 3 does, after the reload. A failed reload keeps the old settings, so row 4 still
// pushes. With no file the defaults apply, so row 5 raises an event but sends no push.
TEST_F(CheckSessionTest, ReloadFollowsTheSettingsFileAndKeepsThemWhenItCannotBeRead) {
    write_settings(push_section("失效提醒=0\r\n"));
    CheckSession session(dir_.path(), collecting_options());
    const auto gone_again = [&](const std::string& id) {
        session.on_row_result(check_result(watch_row(id, state_gone()), state_valid()));
    };
    gone_again("1");  // turned off
    write_settings(push_section("失效提醒=1\r\n"));
    gone_again("2");  // not read yet
    ASSERT_TRUE(session.reload_alert_settings());
    gone_again("3");

    // A settings file that cannot be read leaves the settings as they were.
    std::filesystem::remove(settings_file_path(dir_.path()));
    // A directory at the settings path cannot be read as a file.
    std::filesystem::create_directory(settings_file_path(dir_.path()));
    EXPECT_FALSE(session.reload_alert_settings());
    gone_again("4");
    // Pushes still queued when the channel is cleared are dropped: let them go out first.
    ASSERT_TRUE(session.finish(30s).pushes_delivered);
    // No settings file at all is the defaults: no push channel.
    std::filesystem::remove(settings_file_path(dir_.path()));
    ASSERT_TRUE(session.reload_alert_settings());
    EXPECT_EQ(session.alerts().settings().channels[0].channel, PushChannel::none);
    gone_again("5");

    ASSERT_TRUE(session.finish(30s).pushes_delivered);
    EXPECT_EQ(events_,
              (std::vector<std::string>{"coupon_gone 3", "coupon_gone 4", "coupon_gone 5"}));
    EXPECT_EQ(server_.request_count(), 2u);  // 3 and 4; 5 came without a channel
}

// Every push gets a 503, and the retry times are shrunk so the sender gives up after about 20 ms.
// A directory in place of the history file makes writing fail. Both problems come back in
// SessionEnd, and each also arrives as one notice.
TEST_F(CheckSessionTest, HistoryThatCannotBeWrittenAndPushesGivenUpAreNotices) {
    server_.set_handler([](const RecordedRequest&) {
        Reply reply = Reply::ok("down");
        reply.status = 503;
        return reply;
    });
    write_settings(push_section());
    std::filesystem::create_directory(history_file_path(dir_.path()));
    CheckSessionOptions options = collecting_options();
    options.alert_sender.first_retry = 1ms;
    options.alert_sender.longest_retry = 1ms;
    options.alert_sender.retry_for = 20ms;
    CheckSession session(dir_.path(), std::move(options));
    session.on_row_result(check_result(watch_row("1", state_gone()), state_valid()));
    const SessionEnd end = session.finish(30s);
    EXPECT_TRUE(session.history().failed());
    EXPECT_FALSE(end.history_written);
    EXPECT_NE(utf8_from_gbk(end.history_problem).find("history.sqlite3"), std::string::npos);
    EXPECT_FALSE(end.pushes_delivered);
    EXPECT_NE(utf8_from_gbk(end.push_problem).find("HTTP 状态 503"), std::string::npos)
        << utf8_from_gbk(end.push_problem);

    std::lock_guard lock(mutex_);
    ASSERT_EQ(notices_.size(), 2u);
    // The two notices may come in either order, so the history notice is found by its file name.
    const bool history_first = notices_[0].find("history.sqlite3") != std::string::npos;
    const std::string& history = notices_[history_first ? 0 : 1];
    const std::string& push = notices_[history_first ? 1 : 0];
    EXPECT_NE(history.find("history.sqlite3"), std::string::npos) << history;
    EXPECT_NE(push.find("推送失败"), std::string::npos) << push;
}

// What the alerts knew is kept in the history file: a new session (a restart, or the next
// command-line run from a timer, whose table may not have been saved) neither repeats nor
// misses an alert, and failure streaks go on counting.
TEST_F(CheckSessionTest, AlertStateSurvivesARestart) {
    // The failure count is 2. Each run is a new session, and every check says the row was valid
    // before. So run 2 raises no second coupon_gone for row 1 and raises check_failed for row 2's
    // second failure in a row, and run 3 raises coupon_back although the table said valid.
    write_settings("[提醒设置]\r\n失败次数=2\r\n");
    const auto run = [&](const std::vector<RowCheckResult>& checks) {
        events_.clear();
        CheckSession session(dir_.path(), collecting_options());
        for (const RowCheckResult& check : checks)
            session.on_row_result(check);
        // The next run depends on what this one stored, so the history must be written.
        EXPECT_TRUE(session.finish(30s).history_written);
        return events_;
    };
    using Events = std::vector<std::string>;
    // The table says valid each time, as a list file that was never saved would.
    EXPECT_EQ(run({check_result(watch_row("1", state_gone()), state_valid()),
                   check_result(watch_row("2", state_failed()), state_valid())}),
              Events{"coupon_gone 1"});
    EXPECT_EQ(run({check_result(watch_row("1", state_gone()), state_valid()),
                   check_result(watch_row("2", state_failed()), state_valid())}),
              Events{"check_failed 2"});
    // Row 2's third failure in a row raises nothing more.
    EXPECT_EQ(run({check_result(watch_row("1", state_valid()), state_valid()),
                   check_result(watch_row("2", state_failed()), state_valid())}),
              Events{"coupon_back 1"});
}

// A row deleted from the table is forgotten, in the file too: added again, it is new.
TEST_F(CheckSessionTest, RowsThatLeftTheTableAreForgotten) {
    {
        CheckSession session(dir_.path(), collecting_options());
        session.on_row_result(check_result(watch_row("1", state_gone()), state_valid()));
        session.on_row_result(check_result(watch_row("2", state_gone()), state_valid()));
        MemoryWatchTable table;
        table.append_rows({watch_row("2", state_gone())});
        // Passing a table that holds only row 2 drops row 1 from memory and from the file.
        session.on_pass_done(table);
        session.finish(30s);
    }
    events_.clear();
    CheckSession session(dir_.path(), collecting_options());
    // With no previous state in the table, row 1 counts as new and raises coupon_gone, while row 2
    // is still known to be gone and raises nothing.
    session.on_row_result(check_result(watch_row("1", state_gone()), state_unchecked()));
    session.on_row_result(check_result(watch_row("2", state_gone()), state_unchecked()));
    session.finish(30s);
    EXPECT_EQ(events_, (std::vector<std::string>{"coupon_gone 1"}));
}

// Records older than the kept days are pruned when a session opens the history. A three-day-old
// record is removed with 2 days and stays with 5; it also stays with the default when the value is
// empty.
TEST_F(CheckSessionTest, HistoryKeepsRecordsForTheDaysTheSettingsFileSays) {
    const struct {
        const char* days;
        size_t kept;
    } cases[] = {{"2", 0}, {"5", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.days);
        // Each case starts from an empty history.
        std::filesystem::remove_all(history_file_path(dir_.path()));
        write_settings(std::string("[软件设置]\r\n历史保留天数=") + c.days + "\r\n");
        {
            // Nothing calls finish here: leaving the block ends the session, and the record is in
            // the file afterwards.
            CheckSession session(dir_.path());
            session.on_row_result(check_result(watch_row("9", state_valid()), state_unchecked()));
        }
        // Three days later the history is opened again, and pruned.
        CheckSessionOptions options;
        // The later session's clock reads three days after the check.
        options.history.now = [] { return kCheckEpoch + 3 * 86400; };
        {
            CheckSession later(dir_.path(), std::move(options));
            later.finish(1s);
        }
        EXPECT_EQ(history_of("9").size(), c.kept);
    }
}

}  // namespace
}  // namespace korvane
