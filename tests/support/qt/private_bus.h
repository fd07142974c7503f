// A session bus of the test's own (a dbus-daemon child with no service activation), and a
// stand-in for the desktop's notification service on it that records what it is sent and
// sends the signals a user's click or a timeout would.
#pragma once

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/child_process.h"
#include "support/temp_dir.h"

namespace korvane::test {

class PrivateBus {
  public:
    PrivateBus() {
        const std::filesystem::path config = dir_.path() / "bus.conf";
        // Any client may own any name and call anyone; nothing is started on demand, so a
        // missing service stays missing whatever is installed on the machine.
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>"
                                 "<listen>unix:dir="
                              << dir_.path().string()
                              << "</listen>"
                                 "<policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                 "</policy></busconfig>\n";
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--print-address=1",
                                     "--config-file=" + config.string()},
            std::vector<std::string>{});
        if (!daemon_->started() || !daemon_->wait_for_output("\n", std::chrono::seconds(10)))
            return;
        const std::string& out = daemon_->out();
        address_ = QString::fromStdString(out.substr(0, out.find('\n')));
    }
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        if (daemon_ && daemon_->started()) {
            daemon_->signal(SIGTERM);
            daemon_->wait_exit(std::chrono::seconds(5));
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return !address_.isEmpty(); }
    // A new connection to the bus, under a name of its own.
    QDBusConnection connect(const char* role) {
        const QString name =
            QStringLiteral("km-test-") + QString::fromLatin1(role) + QString::number(names_.size());
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    TempDir dir_{"bus"};
    std::unique_ptr<ChildProcess> daemon_;
    QString address_;
    QStringList names_;
};

// What one Notify call carried.
struct NoticeSent {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications: Notify answers with the
// next ID, GetCapabilities with the capabilities given.
class FakeNotificationService final : public QDBusVirtualObject {
  public:
    explicit FakeNotificationService(QDBusConnection bus,
                                     QStringList capabilities = {QStringLiteral("actions"),
                                                                 QStringLiteral("body"),
                                                                 QStringLiteral("sound")})
        : bus_(std::move(bus)), capabilities_(std::move(capabilities)) {}
    ~FakeNotificationService() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kName);
    }

    // Takes the service's name; false when it could not.
    bool start() { return bus_.registerVirtualObject(kPath, this) && bus_.registerService(kName); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kName) return false;
        if (message.member() == QLatin1String("Notify") && message.arguments().size() == 8) {
            const QList<QVariant> a = message.arguments();
            QVariantMap hints = qdbus_cast<QVariantMap>(a[6]);
            for (QVariant& v : hints) {
                if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
            }
            NoticeSent n{a[0].toString(), a[1].toUInt(),   a[2].toString(),
                         a[3].toString(), a[4].toString(), qdbus_cast<QStringList>(a[5]),
                         hints,           a[7].toInt()};
            sent.push_back(n);
            connection.send(message.createReply(QVariant::fromValue(next_id_++)));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

    // What a click on the message's action sends.
    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, "ActionInvoked");
        signal << id << action;
        bus_.send(signal);
    }
    // What the server sends when the message goes (2: the user closed it).
    void close(uint id, uint reason = 2) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, "NotificationClosed");
        signal << id << reason;
        bus_.send(signal);
    }

    std::vector<NoticeSent> sent;
    static inline const QString kName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

  private:
    QDBusConnection bus_;
    QStringList capabilities_;
    uint next_id_ = 41;
};

}  // namespace korvane::test
