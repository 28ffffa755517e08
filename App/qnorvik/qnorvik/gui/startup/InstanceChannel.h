// InstanceChannel: how a second start of the desktop program reaches the
// first one on the same work directory. The first (the holder of the
// instance lock) listens on a local socket, "KoravelServer-<digest of the
// work directory>.sock" in $XDG_RUNTIME_DIR, or "KoravelServer.sock" in the
// work directory when there is no runtime directory, open to this user
// only; a second start sends "show" and waits for "ok", and the first one
// shows and raises its window (or the wizard that runs before it).
// The first one serves one request per connection and closes it; a
// connection that sends none within kIdleMs is closed, and at most
// kMaxConnections are open at once (a new one closes the oldest), so
// nothing that connects can take the program's descriptors.
//
// GUI thread only: Listen's requests are served by the event loop.
#pragma once

#include <deque>
#include <functional>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kIdleMs = 2000;

    // The socket's path for the current work directory.
    static QString SocketPath();
    // The second start's side: true when the first one answered within
    // timeoutMs; *error says why not.
    static bool AskToShow(int timeoutMs, QString* error);

    // The first start's side; onShow runs for each request. A socket left
    // by an ended run is removed first (the lock says none runs). False,
    // with *error, when it cannot listen.
    bool Listen(std::function<void()> onShow, QString* error);

private:
    void OnConnection();
    // Closes the connection (why: logged, counted; null: it ended itself).
    void Drop(QLocalSocket* socket, const char* why);
    void Forget(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
    std::deque<QLocalSocket*> open_;  // oldest first
    unsigned long dropped_ = 0;
    std::function<void()> onShow_;
};
