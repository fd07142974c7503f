// The web console served from the window's process: it comes up as 配置.ini says once the
// list is loaded, answers over the window's own table (whose operations run on the window's
// thread, so the test keeps that thread's events going while it asks), follows the dialog,
// and ends with the window.
#include <QCheckBox>
#include <QLineEdit>

#include <atomic>
#include <thread>

#include "app/console_settings_dialog.h"
#include "app/qt_watch_table.h"
#include "console/console_access.h"
#include "console/console_rows.h"
#include "support/http_test_client.h"
#include "support/qt/window_fixture.h"
#include "text/code_page.h"

namespace korvane::test {
namespace {

class WindowConsoleTest : public WindowFixture {
  protected:
    // The call on a thread of its own, this thread's events running until it is answered.
    HttpAnswer call(const std::string& method, const std::string& path) {
        HttpAnswer answer;
        std::atomic<bool> done{false};
        const std::string url = window().console()->url();
        const std::string token = read_console_token(dir());
        std::thread asking([&] {
            answer = http_call({method, url + path.substr(1), {"Authorization: Bearer " + token}});
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 15000));
        asking.join();
        return answer;
    }
};

TEST_F(WindowConsoleTest, TheSettingServesTheWindowsTableUntilItIsTurnedOff) {
    save_rows({added_row("1"), added_row("2")});
    ASSERT_TRUE(write_console_settings(dir(), {true, "127.0.0.1:0"}));
    open_window();
    ASSERT_NE(window().console(), nullptr)
        << utf8_from_gbk(dialogs_.messages.empty() ? Text() : dialogs_.messages[0].text);
    const HttpAnswer rows = call("GET", "/api/rows");
    ASSERT_EQ(rows.status, 200);
    EXPECT_NE(rows.body.find("\"product_id\":\"602\""), std::string::npos);

    const WatchEntry first = added_row("1");
    const std::string key =
        console_row_key({first.cells[kColProductId], first.cells[kColCouponLink]});
    EXPECT_EQ(call("DELETE", "/api/rows/" + key).status, 204);
    EXPECT_EQ(window().watch_table().row_count(), 1);
    EXPECT_EQ(window().watch_table().get_cell(0, kColProductId), "602");

    const std::string url = window().console()->url();
    window().apply_console_settings({false, "127.0.0.1:0"});
    EXPECT_EQ(window().console(), nullptr);
    EXPECT_EQ(http_call({"GET", url + "api/status", {}, {}, 2000}).status, 0);
}

TEST_F(WindowConsoleTest, TheDialogRefusesAnAddressThatIsNotOneAndWritesAGoodOne) {
    open_window(Shown::no);
    ConsoleSettingsDialog dialog(dir(), {});
    dialog.set_dialogs(&dialogs_);
    dialog.findChild<QCheckBox*>(QString::fromUtf8("启用网页控制台"))->setChecked(true);
    auto* address = dialog.findChild<QLineEdit*>(QString::fromUtf8("监听地址"));
    address->setText(QStringLiteral("localhost:80"));
    dialog.accept();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_NE(utf8_from_gbk(dialogs_.messages[0].text).find("localhost:80"), std::string::npos);
    EXPECT_FALSE(read_console_settings(dir()).enabled);

    address->setText(QStringLiteral("0.0.0.0:8181"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ConsoleSettings saved = read_console_settings(dir());
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.address, "0.0.0.0:8181");
}

TEST_F(WindowConsoleTest, ANewTokenFromTheDialogEndsTheOldOne) {
    ASSERT_TRUE(write_console_settings(dir(), {true, "127.0.0.1:0"}));
    open_window(Shown::no);
    ASSERT_NE(window().console(), nullptr);
    const std::string old = read_console_token(dir());
    ConsoleSettingsDialog dialog(dir(), QString::fromStdString(window().console()->url()));
    dialog.set_dialogs(&dialogs_);
    dialogs_.answers.push_back(MessageAnswer::yes);
    dialog.replace_token();
    const std::string fresh = read_console_token(dir());
    EXPECT_NE(fresh, old);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QString::fromUtf8("访问令牌"))->text().toStdString(),
              fresh);
    EXPECT_EQ(call("GET", "/api/status").status, 200);  // call() reads the token afresh
    // Refused before the table is asked: no need to run this thread's events.
    EXPECT_EQ(
        http_call(
            {"GET", window().console()->url() + "api/status", {"Authorization: Bearer " + old}})
            .status,
        401);
}

}  // namespace
}  // namespace korvane::test
