#include "startup/InstanceChannel.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "startup/Log.h"
#include "velmora/paths.h"

namespace {

const QByteArray kShow("show\n");
const QByteArray kAnswer("ok\n");

}  // namespace

QString InstanceChannel::SocketPath() {
    const QString work = QString::fromStdString(velmora::GetWorkDirectory());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        const QByteArray digest =
            QCryptographicHash::hash(QDir::cleanPath(work).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        return QDir(runtime).filePath(QStringLiteral("KoravelServer-%1.sock").arg(QString::fromLatin1(digest)));
    }
    return QDir(work).filePath(QStringLiteral("KoravelServer.sock"));
}

bool InstanceChannel::AskToShow(int timeoutMs, QString* error) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        *error = socket.errorString();
        return false;
    }
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        *error = socket.errorString();
        return false;
    }
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            *error = socket.errorString();
            return false;
        }
        answer += socket.readAll();
    }
    if (answer != kAnswer) {
        *error = QStringLiteral("unexpected answer");
        return false;
    }
    return true;
}

bool InstanceChannel::Listen(std::function<void()> onShow, QString* error) {
    onShow_ = std::move(onShow);
    const QString path = SocketPath();
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        *error = server_->errorString();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::OnConnection);
    return true;
}

void InstanceChannel::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Full: the oldest goes. A second start writes its request as soon
        // as it is connected, so a flood of idle connections cannot keep it
        // out, and the program's descriptors stay its own.
        while (open_.size() >= static_cast<size_t>(kMaxConnections)) {
            QLocalSocket* oldest = open_.front();
            open_.pop_front();
            Drop(oldest, "too many connections");
        }
        open_.push_back(socket);
        QTimer* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, socket] { Drop(socket, "no request in time"); });
        idle->start(kIdleMs);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket, nullptr); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or else is not a request.
            if (socket->bytesAvailable() > kShow.size()) {
                Drop(socket, "not a request");
                return;
            }
            if (!socket->canReadLine()) return;
            if (socket->readLine() != kShow) {
                Drop(socket, "not a request");
                return;
            }
            QNORVIK_LOG(Info) << "InstanceChannel: another start asked to show the window";
            socket->write(kAnswer);
            socket->flush();
            // One request per connection.
            Forget(socket);
            socket->disconnectFromServer();
            if (onShow_) onShow_();
        });
    }
}

void InstanceChannel::Forget(QLocalSocket* socket) {
    const auto it = std::find(open_.begin(), open_.end(), socket);
    if (it != open_.end()) open_.erase(it);
}

void InstanceChannel::Drop(QLocalSocket* socket, const char* why) {
    const auto it = std::find(open_.begin(), open_.end(), socket);
    const bool open = it != open_.end();
    if (open) open_.erase(it);
    if (open && why) {
        // Counted, not logged one by one: a flood would fill the log.
        if (++dropped_ % 1000 == 1)
            QNORVIK_LOG(Warning) << "InstanceChannel: a connection was closed (" << why << "); " << dropped_
                                 << " so far";
        socket->disconnect(this);
        socket->abort();
    }
    socket->deleteLater();
}
