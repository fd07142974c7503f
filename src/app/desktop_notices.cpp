// Desktop notifications of the alert events, one message per monitor pass.
#include "app/desktop_notices.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <algorithm>
#include <ctime>

#include "alerts/alert_text.h"
#include "app/qt_text.h"
#include "text/code_page.h"
#include "text/local_time.h"

namespace korvane {
namespace {

// Long enough to be read, short enough not to pile up behind the next pass's message.
constexpr int kMessageMs = 15000;
// A service that does not answer within this is taken as none: the balloon shows instead.
constexpr int kCallMs = 5000;
// Products named in the body of a pass with several events; the rest are counted.
constexpr size_t kNamedProducts = 5;
// Messages remembered for their action; a service that never says they closed forgets nothing.
constexpr size_t kRememberedMessages = 64;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotices::DesktopNotices(QObject* parent) : QObject(parent) {
    release_timer_.setSingleShot(true);
    connect(&release_timer_, &QTimer::timeout, this, [this] { release_held(); });
}

void DesktopNotices::set_tray_icon(QSystemTrayIcon* icon) {
    disconnect(click_connection_);
    icon_ = icon;
    if (icon_ != nullptr) {
        click_connection_ =
            connect(icon_, &QSystemTrayIcon::messageClicked, this, [this] { clicked(); });
    }
}

void DesktopNotices::set_bus(const QDBusConnection& bus) {
    if (bus_ && bus_hooked_) {
        bus_->disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(on_action_invoked(uint, QString)));
        bus_->disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(on_notification_closed(uint, uint)));
    }
    bus_ = bus;
    bus_hooked_ = false;
    capabilities_.reset();
    sent_.clear();
}

QDBusConnection& DesktopNotices::bus() {
    if (!bus_) bus_ = QDBusConnection::sessionBus();
    if (!bus_hooked_ && bus_->isConnected()) {
        bus_hooked_ = true;
        bus_->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(on_action_invoked(uint, QString)));
        bus_->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(on_notification_closed(uint, uint)));
        ask_capabilities();
    }
    return *bus_;
}

void DesktopNotices::ask_capabilities() {
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                            QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(ask, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (!reply.isError()) capabilities_ = reply.value();
    });
}

void DesktopNotices::set_enabled(bool desktop, bool sound) {
    desktop_ = desktop;
    sound_ = sound;
    if (!desktop_) pending_.clear();
}

void DesktopNotices::add(const std::vector<AlertEvent>& events) {
    if (!desktop_ || events.empty()) return;
    pending_.insert(pending_.end(), events.begin(), events.end());
    // Connected and asked what the service can do well before the pass ends.
    if (!show_) bus();
}

void DesktopNotices::set_quiet_hours(std::optional<TimeWindow> window) {
    quiet_.set_window(window);
    release_held();
}

DateTime DesktopNotices::local_now() const {
    if (local_now_) return local_now_();
    return local_from_epoch(static_cast<int64_t>(std::time(nullptr)));
}

void DesktopNotices::pass_done() {
    if (pending_.empty()) return;
    std::vector<AlertEvent> events = std::move(pending_);
    pending_.clear();
    const DateTime now = local_now();
    if (quiet_.quiet_at(now)) {
        for (AlertEvent& e : events)
            quiet_.offer(std::move(e), now);
        arm_release();
        return;
    }
    // Anything held from before goes first, in the same message.
    std::vector<AlertEvent> all = quiet_.release(now);
    all.insert(all.end(), std::make_move_iterator(events.begin()),
               std::make_move_iterator(events.end()));
    show_events(std::move(all));
}

void DesktopNotices::release_held() {
    const DateTime now = local_now();
    std::vector<AlertEvent> held = quiet_.release(now);
    if (!held.empty()) {
        release_timer_.stop();
        if (desktop_) show_events(std::move(held));
        return;
    }
    arm_release();
}

void DesktopNotices::arm_release() {
    const DateTime now = local_now();
    const std::optional<DateTime> due = quiet_.release_at(now);
    if (!due) {
        // Nothing held, or quiet all day: look again in a minute, as the settings may change.
        if (quiet_.held() > 0) release_timer_.start(60 * 1000);
        return;
    }
    const int64_t left_s = epoch_from_local(*due) - epoch_from_local(now);
    release_timer_.start(static_cast<int>(std::clamp<int64_t>(left_s, 1, 3600) * 1000));
}

void DesktopNotices::show_events(std::vector<AlertEvent> events) {
    if (events.empty()) return;
    if (show_) {
        shown_ = events;
        if (sound_) QApplication::beep();
        show_(title_for(shown_), text_for(shown_));
        return;
    }
    if (!notify(events)) {
        shown_ = events;
        show_in_tray(title_for(shown_), text_for(shown_), sound_);
    }
}

void DesktopNotices::show_in_tray(const QString& title, const QString& text, bool ring) {
    if (ring) QApplication::beep();
    if (icon_ != nullptr && icon_->isVisible()) {
        icon_->showMessage(title, text, QSystemTrayIcon::Information, kMessageMs);
    }
}

bool DesktopNotices::notify(const std::vector<AlertEvent>& events) {
    QDBusConnection& connection = bus();
    if (!connection.isConnected()) return false;

    QString body = body_for(events);
    // Servers that take markup read "&" and "<" in a product's title as markup; a server that
    // has not said yet is taken to be one of them, as nearly all are.
    if (!capabilities_ || capabilities_->contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korvane-monitor"));
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    if (sound_) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    message << QStringLiteral("korvane-monitor") << uint(0) << QStringLiteral("korvane-monitor")
            << title_for(events) << body
            << QStringList{QStringLiteral("default"), QString::fromUtf8("查看")} << hints
            << int(kMessageMs);
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, kCallMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, events, ring = sound_] {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    // No service on the bus (or a broken one): the balloon, as without a bus.
                    shown_ = events;
                    show_in_tray(title_for(events), text_for(events), ring);
                    emit fell_back_to_tray();
                    return;
                }
                // A server that plays no sounds leaves the ring to the program.
                if (ring && capabilities_ && !capabilities_->contains(QStringLiteral("sound")))
                    QApplication::beep();
                if (sent_.size() >= kRememberedMessages) sent_.erase(sent_.begin());
                sent_[reply.value()] = events;
                emit notification_sent(reply.value());
            });
    return true;
}

void DesktopNotices::on_action_invoked(uint id, const QString& action) {
    const auto it = sent_.find(id);
    if (it == sent_.end() || action != QLatin1String("default")) return;
    const AlertEvent first = it->second.front();
    if (clicked_) clicked_(first);
}

void DesktopNotices::on_notification_closed(uint id, uint /*reason*/) {
    sent_.erase(id);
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

QString DesktopNotices::body_for(const std::vector<AlertEvent>& events) {
    QString body = text_for(events);
    if (events.size() == 1) return body;
    // The service's message has room for the products the balloon only counts.
    for (size_t i = 0; i < events.size() && i < kNamedProducts; ++i) {
        const AlertEvent& e = events[i];
        body += QLatin1Char('\n') + to_qstring(alert_headline(e)) + QString::fromUtf8("：") +
                to_qstring(e.title) + QString::fromUtf8("（ID ") + to_qstring(e.product_id) +
                QString::fromUtf8("）");
    }
    if (events.size() > kNamedProducts)
        body += QString::fromUtf8("\n等共 %1 个").arg(events.size());
    return body;
}

void DesktopNotices::clicked() {
    if (!shown_.empty() && clicked_) clicked_(shown_.front());
}

}  // namespace korvane
