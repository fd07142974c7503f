// The desktop notification of a pass's alert events: its text, one message per pass, the
// settings that silence it, and the click that leads back to the row.
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QTest>
#include <vector>

#include "app/desktop_notices.h"
#include "app/qt_text.h"
#include "pacing/time_window.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Builds one alert event with fixed figures, sales 441 and claimed 37, so the second line of a
// single-event message can be checked word for word. The title goes through gbk, the form the
// event stores.
AlertEvent event(AlertKind kind, const char* title, const char* id) {
    AlertEvent e;
    e.kind = kind;
    e.title = gbk(title);
    e.product_id = id;
    e.sales_now = "441";
    e.claimed_now = "37";
    return e;
}

// One call of the show hook: the message title and its text, kept in the order of the calls.
struct Shown {
    QString title;
    QString text;
};

class DesktopNoticesTest : public ::testing::Test {
  protected:
    // The real display is replaced by a hook that only records. Every test reads what would have
    // been shown from shown_ and counts messages by its size.
    void SetUp() override {
        notices_.set_show([this](const QString& t, const QString& x) { shown_.push_back({t, x}); });
    }
    DesktopNotices notices_;
    std::vector<Shown> shown_;
};

TEST_F(DesktopNoticesTest, OneEventNamesItsProductAndFigures) {
    notices_.add({event(AlertKind::coupon_gone, "保温杯 500ml", "6188")});
    EXPECT_TRUE(shown_.empty()) << "nothing before the pass ends";
    notices_.pass_done();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, QString::fromUtf8("优惠券失效"));
    EXPECT_EQ(shown_[0].text,
              QString::fromUtf8("优惠券失效：保温杯 500ml\nID 6188  现在销量 441  现已领取 37"));
}

// Events from several add calls in one pass merge into one message that counts each kind: here two
// gone and one back.
TEST_F(DesktopNoticesTest, APassOfManyEventsIsOneCountingMessage) {
    notices_.add(
        {event(AlertKind::coupon_gone, "甲", "1"), event(AlertKind::coupon_gone, "乙", "2")});
    notices_.add({event(AlertKind::coupon_back, "丙", "3")});
    notices_.pass_done();
    notices_.pass_done();  // nothing new: no second message
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, QString::fromUtf8("优惠券提醒"));
    EXPECT_EQ(shown_[0].text, QString::fromUtf8("本轮 2 个优惠券失效，1 个优惠券恢复"));
}

TEST_F(DesktopNoticesTest, TurnedOffShowsNothingEvenForEventsGatheredBefore) {
    notices_.add({event(AlertKind::coupon_gone, "甲", "1")});
    // Turning notices off also drops the event gathered before the call, not only the later one,
    // so the pass shows nothing.
    notices_.set_enabled(false, false);
    notices_.add({event(AlertKind::coupon_gone, "乙", "2")});
    notices_.pass_done();
    EXPECT_TRUE(shown_.empty());
}

// The tray icon's messageClicked signal reaches the on_clicked callback with the first event of
// the last message shown. A click before any message reaches nothing.
TEST_F(DesktopNoticesTest, AClickOnTheMessageHandsBackItsFirstEvent) {
    QSystemTrayIcon icon;
    notices_.set_tray_icon(&icon);
    std::vector<Text> clicked;
    notices_.set_on_clicked([&](const AlertEvent& e) { clicked.push_back(e.product_id); });

    emit icon.messageClicked();  // before any message: nothing to show
    notices_.add(
        {event(AlertKind::coupon_gone, "甲", "11"), event(AlertKind::coupon_back, "乙", "12")});
    notices_.pass_done();
    emit icon.messageClicked();
    EXPECT_EQ(clicked, std::vector<Text>{"11"});
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Quiet hours 22:00-07:00 on a clock the test moves.
class QuietDesktopNoticesTest : public DesktopNoticesTest {
  protected:
    void SetUp() override {
        DesktopNoticesTest::SetUp();
        // The injected clock makes quiet hours judged by now_ instead of the system clock. The
        // window crosses midnight, so 23:10 and 03:00 are both inside it and 07:00 is not.
        notices_.set_local_now([this] { return now_; });
        notices_.set_quiet_hours(parse_time_window("22:00-07:00").window);
    }
    void pass_at(int hour, int minute, int second, std::vector<AlertEvent> events) {
        // The clock is set before the events are added and the pass ends, so the pass is judged at
        // that time.
        now_ = DateTime{2026, 12, 13, hour, minute, second};
        notices_.add(events);
        notices_.pass_done();
    }
    // Starts at noon, outside the quiet window, so a test that sets no time is not silenced.
    DateTime now_{2026, 12, 13, 12, 0, 0};
};

TEST_F(QuietDesktopNoticesTest, PassesInQuietHoursAreHeldAndShownAsOneWhenTheyEnd) {
    pass_at(23, 10, 0, {event(AlertKind::coupon_gone, "甲", "1")});
    pass_at(3, 0, 0,
            {event(AlertKind::coupon_gone, "乙", "2"), event(AlertKind::coupon_back, "丙", "3")});
    EXPECT_TRUE(shown_.empty());
    // Held events from separate quiet passes add up: one from the first pass and two from the
    // second make 3.
    EXPECT_EQ(notices_.held(), 3u);

    now_ = DateTime{2026, 12, 13, 6, 59, 59};
    notices_.release_held();
    EXPECT_TRUE(shown_.empty()) << "a second before the end is still quiet";
    now_ = DateTime{2026, 12, 13, 7, 0, 0};
    // 07:00:00 is the first moment outside the window, so the end bound is exclusive. Release then
    // shows the whole hold as one message and empties it.
    notices_.release_held();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, QString::fromUtf8("本轮 2 个优惠券失效，1 个优惠券恢复"));
    EXPECT_EQ(notices_.held(), 0u);
    notices_.release_held();
    EXPECT_EQ(shown_.size(), 1u) << "nothing held twice";
}

TEST_F(QuietDesktopNoticesTest, TheFirstPassAfterQuietHoursCarriesWhatTheyHeld) {
    // The first pass is still quiet at 06:30. The pass at 07:05 shows its own event and the held
    // one together as one message.
    pass_at(6, 30, 0, {event(AlertKind::coupon_gone, "甲", "1")});
    pass_at(7, 5, 0, {event(AlertKind::coupon_back, "乙", "2")});
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, QString::fromUtf8("本轮 1 个优惠券失效，1 个优惠券恢复"));
}

TEST_F(QuietDesktopNoticesTest, TheTimerShowsThemWhenQuietHoursEnd) {
    pass_at(6, 59, 59, {event(AlertKind::coupon_gone, "甲", "1")});
    EXPECT_TRUE(shown_.empty());
    // No pass follows this time. Only a timer inside DesktopNotices can show the held event, and a
    // single held event gets the single-event title.
    now_ = DateTime{2026, 12, 13, 7, 0, 1};
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown_.empty(); }, 5000));
    EXPECT_EQ(shown_[0].title, QString::fromUtf8("优惠券失效"));
}

TEST_F(QuietDesktopNoticesTest, QuietHoursRemovedLetTheHeldMessageGoAtOnce) {
    pass_at(23, 0, 0, {event(AlertKind::coupon_gone, "甲", "1")});
    EXPECT_TRUE(shown_.empty());
    // Clearing quiet hours releases the hold inside set_quiet_hours itself, with no pass or timer
    // needed.
    notices_.set_quiet_hours(std::nullopt);
    EXPECT_EQ(shown_.size(), 1u);
}

}  // namespace
}  // namespace korvane
