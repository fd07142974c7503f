// Desktop notifications of the alert events, one message per monitor pass.
#include "app/desktop_notices.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "alerts/alert_text.h"
#include "app/qt_text.h"
#include "text/code_page.h"

namespace korvane {
namespace {

// Long enough to be read, short enough not to pile up behind the next pass's message.
constexpr int kMessageMs = 15000;

}  // namespace

DesktopNotices::DesktopNotices(QObject* parent) : QObject(parent) {
    show_ = [this](const QString& title, const QString& text) {
        if (icon_ != nullptr && icon_->isVisible()) {
            icon_->showMessage(title, text, QSystemTrayIcon::Information, kMessageMs);
        }
    };
}

void DesktopNotices::set_tray_icon(QSystemTrayIcon* icon) {
    disconnect(click_connection_);
    icon_ = icon;
    if (icon_ != nullptr) {
        click_connection_ =
            connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] { clicked(); });
    }
}

void DesktopNotices::set_enabled(bool desktop, bool sound) {
    desktop_ = desktop;
    sound_ = sound;
    if (!desktop_) pending_.clear();
}

void DesktopNotices::add(const std::vector<AlertEvent>& events) {
    if (!desktop_) return;
    pending_.insert(pending_.end(), events.begin(), events.end());
}

void DesktopNotices::pass_done() {
    if (pending_.empty()) return;
    shown_ = std::move(pending_);
    pending_.clear();
    if (sound_) QApplication::beep();
    if (show_) show_(title_for(shown_), text_for(shown_));
}

QString DesktopNotices::title_for(const std::vector<AlertEvent>& events) {
    if (events.size() == 1) return to_qstring(alert_headline(events.front()));
    return to_qstring(gbk("优惠券提醒"));
}

QString DesktopNotices::text_for(const std::vector<AlertEvent>& events) {
    QString text = to_qstring(alert_pass_summary(events));
    if (events.size() == 1) {
        // Figures the check could not read (a gone coupon has no claimed count) are left out.
        const AlertEvent& e = events.front();
        text += QString::fromUtf8("\nID ") + to_qstring(e.product_id);
        if (!e.sales_now.empty()) text += to_qstring(gbk("  现在销量 ") + e.sales_now);
        if (!e.claimed_now.empty()) text += to_qstring(gbk("  现已领取 ") + e.claimed_now);
    }
    return text;
}

void DesktopNotices::clicked() {
    if (!shown_.empty() && clicked_) clicked_(shown_.front());
}

}  // namespace korvane
