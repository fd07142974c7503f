// Desktop notifications of the alert events: the events of one monitor pass are gathered and
// shown as one message from the tray icon when the pass ends; a click on the message hands
// back the event's row so the window can show it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "alerts/alert_event.h"

class QSystemTrayIcon;

namespace korvane {

class DesktopNotices final : public QObject {
    Q_OBJECT
  public:
    // Shows one message; the default goes through the tray icon.
    using Show = std::function<void(const QString& title, const QString& text)>;
    // The row the clicked message is about (for several events, the first of the pass).
    using Clicked = std::function<void(const AlertEvent& event)>;

    explicit DesktopNotices(QObject* parent = nullptr);

    // The tray icon that shows the messages and reports clicks on them; may be null.
    void set_tray_icon(QSystemTrayIcon* icon);
    void set_show(Show show) { show_ = std::move(show); }
    void set_on_clicked(Clicked clicked) { clicked_ = std::move(clicked); }
    // From the alert settings: off drops the events; sound rings the bell with each message.
    void set_enabled(bool desktop, bool sound);

    // The events of one check; call on the window's thread.
    void add(const std::vector<AlertEvent>& events);
    // The pass ended (or monitoring stopped): shows what was gathered, if anything.
    void pass_done();

    // What pass_done() would show for these events.
    static QString title_for(const std::vector<AlertEvent>& events);
    static QString text_for(const std::vector<AlertEvent>& events);

  private:
    void clicked();

    QSystemTrayIcon* icon_ = nullptr;
    QMetaObject::Connection click_connection_;
    Show show_;
    Clicked clicked_;
    bool desktop_ = true;
    bool sound_ = false;
    std::vector<AlertEvent> pending_;
    std::vector<AlertEvent> shown_;  // what the message on screen is about
};

}  // namespace korvane
