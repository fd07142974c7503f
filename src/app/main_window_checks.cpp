// What the window does with what its controller tells: the status panel, the history, the
// alerts, the desktop notification of each pass, the boxes about the list file, the two
// windows that show the checks: "查看历史" and "提醒设置", and "检测设置".
#include <QLineEdit>
#include <QMenu>

#include "alerts/alert_settings_file.h"
#include "app/alert_settings_dialog.h"
#include "app/background_job.h"
#include "app/desktop_notices.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/pacing_settings_dialog.h"
#include "app/qt_text.h"
#include "app/qt_watch_table.h"
#include "app/status_feed.h"
#include "app/window_summons.h"
#include "control/monitor_controller.h"
#include "files/file_failure_text.h"
#include "pacing/pacing_settings.h"
#include "text/code_page.h"
#include "watchlist/list_file_messages.h"
#include "watchlist/watch_table.h"

namespace korvane {

// Every call comes from one of the controller's threads; the window's thread takes it up.
class MainWindow::ControllerFeed final : public ControllerObserver {
  public:
    explicit ControllerFeed(MainWindow& window) : w_(window) {}

    void progress(const MonitorProgress& p) override { w_.status_feed_->on_progress(p); }
    void row_checked(const RowCheckResult& r) override { w_.status_feed_->on_row_result(r); }
    void alerts_raised(const std::vector<AlertEvent>& events) override {
        post_to(&w_, [&w = w_, events] {
            w.notices_->add(events);
            emit w.alerts_raised(events);
        });
    }
    // The pass's desktop notification goes out with its save, after its events.
    void results_saved() override {
        post_to(&w_, [&w = w_] { w.notices_->pass_done(); });
    }
    // One box per streak of failed saves, one when a partly loaded file was copied aside.
    void list_file_saved(const ListFileSave& save) override {
        if (save.opens_failure_streak) {
            const Text reason = file_failure_text(save.result);
            w_.tell_later(gbk("列表文件保存失败,表格仍在窗口中,稍后会再次保存:") + "\n" + reason);
            w_.status_feed_->on_notice(gbk("列表文件保存失败: ") + reason);
        }
        if (!save.backup.empty()) {
            w_.tell_later(list_file_backup_text(w_.controller_->list_file().file(), save.backup));
        }
    }
    void notice(const Text& text) override { w_.status_feed_->on_notice(text); }

  private:
    MainWindow& w_;
};

void MainWindow::build_controller() {
    notices_ = new DesktopNotices(this);
    // A click on the notification (the balloon, or its default action) leads to the row.
    notices_->set_on_clicked(
        [this](const AlertEvent& event) { show_row(event.product_id, event.coupon_link); });
    feed_ = std::make_unique<ControllerFeed>(*this);
    ControllerOptions options;
    options.observers = {feed_.get()};
    // Read on the monitor's thread before each pause: the box as it is then.
    options.interval_text = [this] {
        QString text;
        call_on(this, [this, &text] { text = interval_box_text(); });
        return to_text(text);
    };
    controller_ = std::make_unique<MonitorController>(data_dir_, *table_model_, std::move(options));
    follow_alert_settings();
    follow_pacing_settings();
    controller_->start_daily_reports();
}

void MainWindow::follow_pacing_settings() {
    notices_->set_quiet_hours(quiet_window(controller_->pacing_settings()));
}

void MainWindow::follow_alert_settings() {
    const AlertSettings settings = controller_->session().alerts().settings();
    notices_->set_enabled(settings.desktop, settings.sound);
}

void MainWindow::reload_alert_settings() {
    controller_->session().reload_alert_settings();
    follow_alert_settings();
}

void MainWindow::open_alert_settings() {
    // The dialog hands back what it wrote: no need to read the file again.
    if (const std::optional<AlertSettings> saved =
            edit_alert_settings(data_dir_, start_command_, this)) {
        controller_->session().alerts().apply_settings(*saved);
        follow_alert_settings();
    }
}

void MainWindow::open_pacing_settings() {
    if (const std::optional<PacingSettings> saved =
            edit_pacing_settings(controller_->data_dir(), dialogs_, this)) {
        controller_->apply_pacing_settings(*saved);
        follow_pacing_settings();
    }
}

void MainWindow::add_tray_menu_items() {
    tray_menu_->addSeparator();
    tray_menu_->addAction(QString::fromUtf8("检测设置"), this, [this] { open_pacing_settings(); });
    tray_menu_->addAction(QString::fromUtf8("提醒设置"), this, [this] { open_alert_settings(); });
    tray_menu_->addAction(QString::fromUtf8("网页控制台"), this,
                          [this] { open_console_settings(); });
}

void MainWindow::open_row_history() {
    const int row = table_model_->current_selection();
    if (row < 0) return;
    HistoryWindowRow of_row;
    of_row.title = table_model_->get_cell(row, kColTitle);
    of_row.product_id = table_model_->get_cell(row, kColProductId);
    of_row.sales_at_add = table_model_->get_cell(row, kColSalesAtAdd);
    of_row.coupon_link = table_model_->get_cell(row, kColCouponLink);
    of_row.claimed_at_add = table_model_->get_cell(row, kColClaimedAtAdd);
    // A window of its own, not a child: it may stay open beside the main window.
    auto* window = new HistoryWindow(data_dir_, std::move(of_row));
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(this, &QObject::destroyed, window, &QWidget::close);
    window->show();
}

void MainWindow::show_row(const Text& product_id, const Text& coupon_link) {
    bring_window_forward(this);
    select_row(RowKey{product_id, coupon_link});
}

}  // namespace korvane
