// What the window does with each check of its monitor: the history, the alerts, the desktop
// notification of each pass, and the two windows that show them: "查看历史" and "提醒设置".
#include <QMenu>
#include <QMetaObject>

#include "alerts/alert_settings_file.h"
#include "app/alert_settings_dialog.h"
#include "app/desktop_notices.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/qt_watch_table.h"
#include "app/status_feed.h"
#include "session/check_session.h"
#include "watchlist/watch_table.h"

namespace korvane {

void MainWindow::build_check_session() {
    notices_ = new DesktopNotices(this);
    CheckSessionOptions options;
    // Both come from other threads; the window's thread takes them up.
    options.on_notice = [this](const Text& text) { status_feed_->on_notice(text); };
    options.on_alerts = [this](const std::vector<AlertEvent>& events) {
        QMetaObject::invokeMethod(
            this,
            [this, events] {
                notices_->add(events);
                emit alerts_raised(events);
            },
            Qt::QueuedConnection);
    };
    session_ = std::make_unique<CheckSession>(data_dir_, std::move(options));
    follow_alert_settings();
}

void MainWindow::follow_alert_settings() {
    const AlertSettings settings = session_->alerts().settings();
    notices_->set_enabled(settings.desktop, settings.sound);
}

void MainWindow::reload_alert_settings() {
    session_->reload_alert_settings();
    follow_alert_settings();
}

void MainWindow::open_alert_settings() {
    // The dialog hands back what it wrote: no need to read the file again.
    if (const std::optional<AlertSettings> saved = edit_alert_settings(data_dir_, this)) {
        session_->alerts().apply_settings(*saved);
        follow_alert_settings();
    }
}

void MainWindow::add_tray_menu_items() {
    tray_menu_->addSeparator();
    tray_menu_->addAction(QString::fromUtf8("提醒设置"), this, [this] { open_alert_settings(); });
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
    showNormal();
    raise();
    activateWindow();
    select_row(RowKey{product_id, coupon_link});
}

}  // namespace korvane
