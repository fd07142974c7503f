// Desktop notifications of the alert events: the events of one monitor pass are gathered and
// shown as one message when the pass ends; a click on the message hands back the event's row
// so the window can show it. The message goes to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) where there is one, with a "查看"
// action; from the tray icon, as a balloon, where there is none. During quiet hours the
// messages wait and go out as one when the hours end.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "alerts/alert_event.h"
#include "pacing/quiet_hours.h"

class QSystemTrayIcon;

namespace korvane {

class DesktopNotices final : public QObject {
    Q_OBJECT
  public:
    // Shows one message; the default goes to the notification service, else the tray icon.
    using Show = std::function<void(const QString& title, const QString& text)>;
    // The row the clicked message is about (for several events, the first of the pass).
    using Clicked = std::function<void(const AlertEvent& event)>;
    // Local time now; tests bring their own clock.
    using LocalNow = std::function<DateTime()>;

    explicit DesktopNotices(QObject* parent = nullptr);

    // The tray icon that shows the balloons and reports clicks on them; may be null.
    void set_tray_icon(QSystemTrayIcon* icon);
    // The bus of the notification service; the session bus unless set (tests bring their own).
    void set_bus(const QDBusConnection& bus);
    void set_show(Show show) { show_ = std::move(show); }
    void set_on_clicked(Clicked clicked) { clicked_ = std::move(clicked); }
    // From the alert settings: off drops the events; sound rings with each message.
    void set_enabled(bool desktop, bool sound);
    // The alerts' quiet hours (免打扰时段); nothing: none. Messages held through them go out
    // as one when they end, or at once when the new hours no longer cover now.
    void set_quiet_hours(std::optional<TimeWindow> window);
    void set_local_now(LocalNow now) { local_now_ = std::move(now); }
    // Events waiting for quiet hours to end.
    size_t held() const { return quiet_.held(); }

    // The events of one check; call on the window's thread.
    void add(const std::vector<AlertEvent>& events);
    // The pass ended (or monitoring stopped): shows what was gathered, if anything, unless
    // quiet hours hold it.
    void pass_done();
    // Shows what quiet hours held once they are over; the release timer calls it.
    void release_held();

    // What pass_done() would show for these events.
    static QString title_for(const std::vector<AlertEvent>& events);
    static QString text_for(const std::vector<AlertEvent>& events);
    // The notification service's body: the text, and for several events the products too.
    static QString body_for(const std::vector<AlertEvent>& events);

    // The notification service's messages still open (sent, not closed).
    size_t open_notifications() const { return sent_.size(); }

  signals:
    // The service took a message (its ID), or could not be reached and the balloon was shown.
    void notification_sent(uint id);
    void fell_back_to_tray();

  private slots:
    void on_action_invoked(uint id, const QString& action);
    void on_notification_closed(uint id, uint reason);

  private:
    void clicked();
    void show_events(std::vector<AlertEvent> events);
    DateTime local_now() const;
    // Arms the timer for the end of quiet hours while events are held.
    void arm_release();
    void show_in_tray(const QString& title, const QString& text, bool ring);
    // Sends the pass's events to the service; false when there is no bus to send on.
    bool notify(const std::vector<AlertEvent>& events);
    QDBusConnection& bus();
    void ask_capabilities();

    QSystemTrayIcon* icon_ = nullptr;
    QMetaObject::Connection click_connection_;
    std::optional<QDBusConnection> bus_;
    bool bus_hooked_ = false;
    // What the service said it can do; empty until it answers.
    std::optional<QStringList> capabilities_;
    Show show_;
    Clicked clicked_;
    bool desktop_ = true;
    bool sound_ = false;
    std::vector<AlertEvent> pending_;
    QuietHours<AlertEvent> quiet_;
    LocalNow local_now_;
    QTimer release_timer_;
    std::vector<AlertEvent> shown_;  // what the balloon on screen is about
    // The service's messages by ID, with what each is about.
    std::map<uint, std::vector<AlertEvent>> sent_;
};

}  // namespace korvane
