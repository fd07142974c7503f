// The pass's notification through the desktop's notification service on a bus of the test's
// own: what the service is sent, its default action leading to the row, the messages it says
// are gone, and the tray balloon when there is no service or no bus.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/desktop_notices.h"
#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "app/watch_table_view.h"
#include "shell/settings_file.h"
#include "support/qt/private_bus.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"

namespace korvane {
namespace {

constexpr int kWaitMs = 10000;

AlertEvent event(const char* title, const char* id) {
    AlertEvent e;
    e.kind = AlertKind::coupon_gone;
    e.title = gbk(title);
    e.product_id = id;
    return e;
}

class BusNoticesTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(bus_.running()) << "dbus-daemon did not start";
    }

    // The service on the bus; false when it could not take its name.
    bool start_service(QStringList capabilities = {QStringLiteral("actions"),
                                                   QStringLiteral("body"),
                                                   QStringLiteral("sound")}) {
        service_ = std::make_unique<test::FakeNotificationService>(bus_.connect("service"),
                                                                   std::move(capabilities));
        return service_->start();
    }
    // The window, hidden, its notices on the private bus, with the two rows of an add; a pass
    // makes the coupon of the second row gone.
    void open_on_bus() {
        open_window(Shown::no);
        window_->desktop_notices().set_bus(bus_.connect("window"));
        window_->watch_table().append_rows({test::added_row("1"), test::added_row("2")});
    }
    // The ID the service gave the pass's message; 0 when none came back.
    uint run_pass_to_the_service() {
        QSignalSpy sent(&window_->desktop_notices(), &DesktopNotices::notification_sent);
        if (!run_one_pass()) return 0;
        if (sent.isEmpty() && !sent.wait(kWaitMs)) return 0;
        return sent.at(0).at(0).toUInt();
    }

    test::PrivateBus bus_;
    std::unique_ptr<test::FakeNotificationService> service_;
};

TEST_F(BusNoticesTest, ThePassGoesToTheServiceAndItsDefaultActionShowsTheRow) {
    ASSERT_TRUE(start_service());
    open_on_bus();
    const uint id = run_pass_to_the_service();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(service_->sent.size(), 1u);
    const test::NoticeSent& n = service_->sent[0];
    EXPECT_EQ(n.app_name, QStringLiteral("korvane-monitor"));
    EXPECT_EQ(n.app_icon, QStringLiteral("korvane-monitor"));
    EXPECT_EQ(n.replaces_id, 0u);
    EXPECT_EQ(n.summary, QString::fromUtf8("优惠券失效"));
    EXPECT_TRUE(n.body.contains(QString::fromUtf8("商品2"))) << n.body.toStdString();
    EXPECT_TRUE(n.body.contains(QStringLiteral("ID 602"))) << n.body.toStdString();
    EXPECT_EQ(n.actions, (QStringList{QStringLiteral("default"), QString::fromUtf8("查看")}));
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("korvane-monitor"));
    EXPECT_FALSE(n.hints.contains(QStringLiteral("sound-name"))) << "sound is off by default";
    EXPECT_GT(n.expire_timeout, 0);

    window_->watch_table_view().clearSelection();
    ASSERT_FALSE(window_->isVisible());
    service_->invoke(id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->isVisible(); }, kWaitMs));
    EXPECT_FALSE(window_->isMinimized());
    EXPECT_EQ(window_->watch_table().current_selection(), 1);
}

TEST_F(BusNoticesTest, SoundOnAsksTheServiceForTheMessageSound) {
    ASSERT_TRUE(start_service());
    ASSERT_TRUE(
        static_cast<bool>(write_settings(dir(), gbk("提醒设置"), {{gbk("声音提醒"), "1"}})));
    open_on_bus();
    ASSERT_NE(run_pass_to_the_service(), 0u);
    ASSERT_EQ(service_->sent.size(), 1u);
    EXPECT_EQ(service_->sent[0].hints.value(QStringLiteral("sound-name")).toString(),
              QStringLiteral("message-new-instant"));
}

TEST_F(BusNoticesTest, OnlyTheDefaultActionOfAnOpenMessageOfOursLeadsToItsRow) {
    ASSERT_TRUE(start_service());
    open_on_bus();
    std::vector<Text> clicked;
    window_->desktop_notices().set_on_clicked(
        [&](const AlertEvent& e) { clicked.push_back(e.product_id); });
    const uint id = run_pass_to_the_service();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(window_->desktop_notices().open_notifications(), 1u);

    service_->invoke(id + 1, QStringLiteral("default"));  // someone else's message
    service_->invoke(id, QStringLiteral("snooze"));       // an action we did not offer
    service_->invoke(id, QStringLiteral("default"));      // in order: the others came first
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked.empty(); }, kWaitMs));
    QTest::qWait(100);
    EXPECT_EQ(clicked, std::vector<Text>{"602"});

    service_->close(id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window_->desktop_notices().open_notifications() == 0; }, kWaitMs));
    service_->invoke(id, QStringLiteral("default"));
    QTest::qWait(300);
    EXPECT_EQ(clicked.size(), 1u) << "a closed message leads nowhere";
}

TEST_F(BusNoticesTest, WithoutTheServiceOnTheBusTheTrayBalloonShowsAndLeadsToTheRow) {
    open_on_bus();
    QSystemTrayIcon icon;
    window_->desktop_notices().set_tray_icon(&icon);
    QSignalSpy fell_back(&window_->desktop_notices(), &DesktopNotices::fell_back_to_tray);
    ASSERT_TRUE(run_one_pass());
    ASSERT_TRUE(fell_back.count() == 1 || fell_back.wait(kWaitMs));
    window_->watch_table_view().clearSelection();
    emit icon.messageClicked();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->watch_table().current_selection(), 1);
}

TEST_F(BusNoticesTest, WithoutABusTheTrayBalloonShowsAtOnce) {
    open_window(Shown::no);  // the session bus of the tests' environment leads nowhere
    window_->watch_table().append_rows({test::added_row("1"), test::added_row("2")});
    QSystemTrayIcon icon;
    window_->desktop_notices().set_tray_icon(&icon);
    QSignalSpy sent(&window_->desktop_notices(), &DesktopNotices::notification_sent);
    ASSERT_TRUE(run_one_pass());
    emit icon.messageClicked();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->watch_table().current_selection(), 1);
    EXPECT_EQ(sent.count(), 0);
}

// A server that reads markup gets a product's "&" and "<" as text; one that does not gets
// them as they are. What the server can do is known from the second message on.
TEST_F(BusNoticesTest, TheBodyIsEscapedExactlyForServersThatReadMarkup) {
    const struct {
        QStringList capabilities;
        const char* body_part;
    } cases[] = {
        {{QStringLiteral("body"), QStringLiteral("body-markup")}, "杯&amp;盖 &lt;大&gt;"},
        {{QStringLiteral("body")}, "杯&盖 <大>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(',')).toStdString());
        ASSERT_TRUE(start_service(c.capabilities));
        DesktopNotices notices;
        notices.set_bus(bus_.connect("notices"));
        QSignalSpy sent(&notices, &DesktopNotices::notification_sent);
        for (const char* title : {"杯", "杯&盖 <大>"}) {
            notices.add({event(title, "7")});
            notices.pass_done();
            ASSERT_TRUE(sent.wait(kWaitMs));
        }
        ASSERT_EQ(service_->sent.size(), 2u);
        EXPECT_TRUE(service_->sent[1].body.contains(QString::fromUtf8(c.body_part)))
            << service_->sent[1].body.toStdString();
        service_.reset();
    }
}

}  // namespace
}  // namespace korvane
