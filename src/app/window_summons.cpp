// The local socket through which a second window brings the first one forward.
#include "app/window_summons.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace korvane {
namespace {

constexpr char kShow[] = "show\n";
constexpr char kShown[] = "shown\n";

}  // namespace

QString summons_socket_name(const std::filesystem::path& data_dir) {
    std::error_code error;
    // The same folder reached through a link or a relative path is the same window's.
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_dir, error);
    if (error) folder = std::filesystem::absolute(data_dir, error);
    // What does not exist yet keeps its "." and "..": those are taken out by their text.
    folder = folder.lexically_normal();
    if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(static_cast<qulonglong>(::getuid())));
    hash.addData(QByteArrayView("\n"));
    hash.addData(QByteArray::fromStdString(folder.string()));
    const QString name =
        QStringLiteral("korvane-monitor-") + QString::fromLatin1(hash.result().toHex().left(24));
    // The user's own runtime folder where there is one; the shared temporary folder otherwise,
    // where the user ID in the hash keeps two users' windows apart.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QFile::decodeName(runtime)).exists())
        return QFile::decodeName(runtime) + QLatin1Char('/') + name;
    return name;
}

SummonsListener::SummonsListener(const std::filesystem::path& data_dir, std::function<void()> show,
                                 QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)), show_(std::move(show)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = summons_socket_name(data_dir);
    // Only the folder's lock holder listens: a socket already there is a crashed holder's.
    QLocalServer::removeServer(name);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, &SummonsListener::take_connection);
}

bool SummonsListener::listening() const {
    return server_->isListening();
}

void SummonsListener::take_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (!guarded || !guarded->canReadLine()) return;
            const QByteArray line = guarded->readLine(64);
            if (line == kShow) {
                if (show_) show_();
                guarded->write(kShown);
                guarded->flush();
                emit summoned();
            }
            guarded->disconnectFromServer();
        });
    }
}

bool summon_running_window(const std::filesystem::path& data_dir, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return std::max<int>(0, int(limit.count() - clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(summons_socket_name(data_dir));
    if (!socket.waitForConnected(left())) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(left())) return false;
    // The first window answers once its event loop runs, which may be after its table loads.
    while (!socket.canReadLine()) {
        if (left() == 0 || !socket.waitForReadyRead(left())) return false;
    }
    return socket.readLine(64) == kShown;
}

void bring_window_forward(QWidget* window) {
    if (window == nullptr) return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace korvane
