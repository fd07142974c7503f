// The add and the one-click buttons driven as a user drives them, against a loopback
// marketplace: their requests run in the background, the window keeps serving events, and a
// run can be cancelled at once.
#include "app/add_runner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "files/file_io.h"
#include "monitor/monitor_cycle.h"
#include "probes/hosts.h"
#include "probes/probes.h"
#include "support/qt/event_loop_gaps.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"
#include "watchlist/list_file.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::RecordedRequest;
using test::Reply;

// Against small_marketplace.h: item 778899 and coupon 7 answer at once, item "silent" never
// answers, item "trickle" sends a byte a second, and every short link on the click host is
// silent.
const Text kProductLink = "https://item.taobao.com/item.htm?id=778899&spm=a1";
const Text kSilentProduct = "https://item.taobao.com/item.htm?id=silent";
const Text kTrickleProduct = "https://item.taobao.com/item.htm?id=trickle";
// On the shop host of the settings below; the add rebuilds it on the server's port.
const Text kCouponLink = "https://shop.m.market.localhost/shop/coupon.htm?sellerId=5&activityId=7";

class AddRunnerTest : public test::WindowFixture {
  protected:
    AddRunnerTest() {
        market_.set_handler([](const RecordedRequest& r) { return test::small_marketplace(r); });
    }
    MarketHosts market_hosts() const override {
        const std::string port = ":" + std::to_string(market_.port());
        MarketHosts hosts;
        hosts.item_detail = "detail.market.localhost" + port;
        hosts.shop = "shop.m.market.localhost" + port;
        hosts.item = "item.market.localhost" + port;
        hosts.click = "s.click.market.localhost" + port;
        hosts.coupon_site = "uland.market.localhost" + port;
        hosts.h5 = "h5.m.market.localhost" + port;
        return hosts;
    }
    void SetUp() override {
        WindowFixture::SetUp();
        open_window(Shown::yes, Pauses::short_ones, [](MainWindow& w) {
            // Short time-outs, so a trickling server meets its deadline (4 × 2 s) within the
            // test.
            w.controller().set_probes(marketplace_probes(2));
        });
    }

    QLineEdit* box(const char* name) {
        return window_->findChild<QLineEdit*>(QString::fromUtf8(name));
    }
    QPushButton* button(const char* name) {
        return window_->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    Text text_of(const char* name) { return to_text(box(name)->text()); }
    AddRunner& adds() { return window_->adds(); }
    bool wait_idle(std::chrono::milliseconds limit = 10s) {
        return QTest::qWaitFor([&] { return !adds().busy(); }, static_cast<int>(limit.count()));
    }
    bool buttons_enabled() {
        return button("按钮1")->isEnabled() && button("按钮4")->isEnabled() &&
               button("按钮5")->isEnabled();
    }
    bool buttons_disabled() {
        return !button("按钮1")->isEnabled() && !button("按钮4")->isEnabled() &&
               !button("按钮5")->isEnabled();
    }
    QString strip_text() {
        return window_->findChild<QLabel*>(QString::fromUtf8("忙碌提示"))->text();
    }
    void fill_form(const Text& product) {
        box("编辑框1")->setText(QStringLiteral("10001"));
        box("编辑框2")->setText(to_qstring(product));
        box("编辑框3")->setText(to_qstring(kCouponLink));
        box("编辑框5")->setText(QString::fromUtf8("标题"));
    }
    // Waits with the window's events running, noting the longest gap between them.
    double serve_events_for(std::chrono::milliseconds span) {
        test::EventLoopGaps gaps;
        gaps.measure_for(span);
        EXPECT_GT(gaps.ticks(), static_cast<size_t>(span.count() / 4));
        return gaps.longest_ms();
    }
};

TEST_F(AddRunnerTest, DirectAddButtonFillsTheFormAndAddsAndSavesTheRow) {
    clipboard_.content = gbk("夏季 新款 连衣裙\r\n\r\n原价99元\r\n") + kProductLink + "\r\n" +
                         gbk("领券：") + kCouponLink;
    box("编辑框1")->setText(QStringLiteral("10001"));
    click("按钮5");
    EXPECT_TRUE(buttons_disabled());
    ASSERT_TRUE(wait_idle());

    EXPECT_TRUE(dialogs_.messages.empty());
    QtWatchTable& t = window_->watch_table();
    ASSERT_EQ(t.row_count(), 1);
    EXPECT_EQ(t.get_cell(0, kColQq), "10001");
    EXPECT_EQ(t.get_cell(0, kColTitle), gbk("夏季新款连衣裙原价99元"));
    EXPECT_EQ(t.get_cell(0, kColProductId), "778899");
    EXPECT_EQ(t.get_cell(0, kColSalesAtAdd), "150");
    EXPECT_EQ(t.get_cell(0, kColCouponLink),
              "http://shop.m.market.localhost:" + std::to_string(market_.port()) +
                  "/shop/coupon.htm?activityId=7&sellerId=5");
    EXPECT_EQ(t.get_cell(0, kColCouponTotal), "100");
    EXPECT_EQ(t.get_cell(0, kColClaimedAtAdd), "40");
    EXPECT_EQ(text_of("编辑框2"), "");  // a successful add clears the form
    EXPECT_EQ(text_of("编辑框1"), "");
    EXPECT_TRUE(box("编辑框1")->hasFocus());
    EXPECT_TRUE(buttons_enabled());
    ASSERT_TRUE(window_->controller().saver().flush(5s));
    Bytes saved;
    ASSERT_TRUE(read_file(dir() / kListFileName, saved));
    EXPECT_EQ(saved, list_file_bytes(t));
    EXPECT_EQ(market_.request_count(), 2u);
}

TEST_F(AddRunnerTest, FillButtonOnlyFillsTheFormAndLinuxLineEndsReadAsWindowsOnes) {
    clipboard_.content = gbk("标题 一\n\n   \n") + kCouponLink + "\n" + kProductLink;
    box("编辑框1")->setText(QStringLiteral("10001"));
    box("编辑框5")->setText(QStringLiteral("old"));
    click("按钮4");
    ASSERT_TRUE(wait_idle());

    EXPECT_EQ(text_of("编辑框5"), gbk("标题一"));
    EXPECT_EQ(text_of("编辑框2"), kProductLink);
    EXPECT_EQ(text_of("编辑框3"), kCouponLink);
    EXPECT_EQ(text_of("编辑框1"), "10001");
    EXPECT_TRUE(box("编辑框1")->hasFocus());
    EXPECT_EQ(window_->watch_table().row_count(), 0);
    EXPECT_EQ(market_.request_count(), 0u);
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(AddRunnerTest, TextWithoutLinksIsToldInTheStripOrInTheAddsMessage) {
    clipboard_.content = gbk("只有文字,没有链接");
    click("按钮4");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(strip_text(), QString::fromUtf8("剪贴板中没有找到链接"));
    EXPECT_TRUE(dialogs_.messages.empty());

    click("按钮5");
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              gbk("请先填写商品连接和领券地址!") + "\n" + gbk("剪贴板中没有找到链接"));
    EXPECT_EQ(market_.request_count(), 0u);
}

// Against a host that accepts the connection and never answers: the window keeps serving
// events, the buttons that start a run are disabled and the strip says what is waited for;
// cancel ends it at once, keeps the form as typed and adds nothing.
TEST_F(AddRunnerTest, AnAddWaitingOnASilentServerLeavesTheWindowFreeAndCancelEndsIt) {
    fill_form(kSilentProduct);
    click("按钮1");
    ASSERT_TRUE(market_.wait_for_requests(1, 10s));
    EXPECT_LT(serve_events_for(300ms), 250.0);
    EXPECT_TRUE(adds().busy());
    EXPECT_TRUE(buttons_disabled());
    EXPECT_EQ(strip_text(), QString::fromUtf8("正在检测商品…"));
    EXPECT_TRUE(button("取消按钮")->isVisible());
    // Typing goes on meanwhile, and the monitoring buttons answer.
    box("编辑框5")->setText(QString::fromUtf8("标题二"));
    click("按钮2");
    EXPECT_FALSE(button("按钮2")->isEnabled());
    click("按钮3");

    const auto t0 = std::chrono::steady_clock::now();
    click("取消按钮");
    EXPECT_FALSE(adds().busy());
    EXPECT_TRUE(buttons_enabled());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(strip_text(), QString::fromUtf8("已取消"));
    QTest::qWait(50);  // the worker's last posts, if any, must change nothing
    EXPECT_EQ(text_of("编辑框1"), "10001");
    EXPECT_EQ(text_of("编辑框2"), kSilentProduct);
    EXPECT_EQ(text_of("编辑框5"), gbk("标题二"));
    EXPECT_EQ(window_->watch_table().row_count(), 0);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_FALSE(file_exists(dir() / kListFileName));
}

TEST_F(AddRunnerTest, EscapeCancelsToo) {
    fill_form(kSilentProduct);
    click("按钮1");
    ASSERT_TRUE(market_.wait_for_requests(1, 10s));
    box("编辑框1")->setFocus();
    QTest::keyClick(box("编辑框1"), Qt::Key_Escape);
    EXPECT_FALSE(adds().busy());
    EXPECT_TRUE(buttons_enabled());
}

// A short link whose host never answers: the strip counts the chain's requests, and cancel
// ends the run before any box is written.
TEST_F(AddRunnerTest, AOneClickRunOnASilentShortLinkCanBeCancelled) {
    box("编辑框5")->setText(QStringLiteral("old"));
    clipboard_.content = gbk("标题\r\n") +
                         "http://s.click.market.localhost:" + std::to_string(market_.port()) +
                         "/t?e=1\r\n" + kCouponLink;
    click("按钮5");
    ASSERT_TRUE(market_.wait_for_requests(1, 10s));
    EXPECT_LT(serve_events_for(300ms), 250.0);
    EXPECT_EQ(strip_text(), QString::fromUtf8("正在解析短链接 1/14…"));
    EXPECT_TRUE(buttons_disabled());

    const auto t0 = std::chrono::steady_clock::now();
    click("取消按钮");
    EXPECT_TRUE(buttons_enabled());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    QTest::qWait(50);
    EXPECT_EQ(text_of("编辑框5"), "old");
    EXPECT_EQ(window_->watch_table().row_count(), 0);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(market_.request_count(), 1u) << "no request after the cancel";
}

// A server that sends a byte a second never lets a silence limit (2 s) run out; the request's
// deadline (4 × the time-out) ends it, and the add fails with the cause.
TEST_F(AddRunnerTest, ATricklingServerIsCutOffAtTheDeadline) {
    fill_form(kTrickleProduct);
    const auto t0 = std::chrono::steady_clock::now();
    click("按钮1");
    EXPECT_LT(serve_events_for(500ms), 250.0);
    ASSERT_TRUE(wait_idle(20s));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 8s);
    EXPECT_LT(took, 12s);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0].text,
              gbk("宝贝检测失败,请确定是否填写的宝贝ID!") + "\n" + gbk("服务器响应超时"));
    EXPECT_EQ(window_->watch_table().row_count(), 0);
}

// While an add hangs, the monitor goes on checking rows: nothing the add does holds it up.
TEST_F(AddRunnerTest, TheMonitorKeepsCheckingRowsWhileAnAddHangs) {
    std::vector<WatchEntry> rows(3);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].cells[kColProductId] = "77889" + std::to_string(i);
        rows[i].cells[kColCouponLink] =
            "http://shop.m.market.localhost:" + std::to_string(market_.port()) +
            "/shop/coupon.htm?activityId=7&sellerId=5";
    }
    window_->watch_table().append_rows(rows);
    std::mutex m;
    int checked = 0;
    controller().set_pauses(0, [](int32_t) { return 0; });
    controller().monitor().setup().min_pass_pause_ms = 0;
    controller().monitor().setup().on_row_checked = [&](int) {
        std::lock_guard lock(m);
        ++checked;
    };
    fill_form(kSilentProduct);
    click("按钮1");
    ASSERT_TRUE(market_.wait_for_requests(1, 10s));
    click("按钮2");
    const auto checked_now = [&] {
        std::lock_guard lock(m);
        return checked;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked_now() >= 9; }, 10000))
        << "three passes over three rows while the add hangs";
    EXPECT_TRUE(adds().busy());
    click("按钮3");
    click("取消按钮");
    EXPECT_EQ(window_->watch_table().get_cell(0, kColSalesNow), "150");
}

// Whatever the user types while a run is in flight wins over what the run writes.
TEST_F(AddRunnerTest, EditsMadeDuringARunAreKept) {
    std::mutex m;
    std::condition_variable released;
    bool go = false;
    adds().set_resolver([&](const Text&) {
        std::unique_lock lock(m);
        released.wait(lock, [&] { return go; });
        return kProductLink;
    });
    clipboard_.content =
        gbk("标题\r\n") + "http://s.click.market.localhost/t?e=1\r\n" + kCouponLink;
    box("编辑框1")->setText(QStringLiteral("10001"));
    click("按钮5");
    EXPECT_TRUE(buttons_disabled());
    click("按钮4");  // ignored while the run is in flight
    box("编辑框1")->setText(QStringLiteral("20002"));
    {
        std::lock_guard lock(m);
        go = true;
    }
    released.notify_all();
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(window_->watch_table().row_count(), 1);
    EXPECT_EQ(window_->watch_table().get_cell(0, kColQq), "10001") << "read when the run began";
    EXPECT_EQ(text_of("编辑框1"), "20002") << "typed meanwhile, so not cleared";
    EXPECT_EQ(text_of("编辑框5"), "") << "cleared after the add";
}

}  // namespace
}  // namespace korvane
