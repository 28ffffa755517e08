#include "startup/InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or else is not a request.
            if (socket->bytesAvailable() > kShow.size()) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) return;
            if (socket->readLine() != kShow) {
                socket->abort();
                return;
            }
            QNORVIK_LOG(Info) << "InstanceChannel: another start asked to show the window";
            socket->write(kAnswer);
            socket->flush();
            if (onShow_) onShow_();
        });
    }
}
