// AsyncCamCoreCtl: the control thread on which the window's server runs are
// started and stopped, so that the GUI thread never waits for the core.
//
// Threading: Start and Stop are called on the GUI thread and return at
// once; the session's Start and Stop then run on the control thread in the
// order they were asked for, and Started / Stopped are emitted there (they
// reach the window queued). The destructor waits for the running call, if
// any, and for the thread. Start only while no start or stop is pending;
// Stop only after Started (a failed start too, so that the control thread
// tears down what the runner had built).
#pragma once

#include <memory>
#include <mutex>

#include <QObject>

class QThread;
class VelmoraSession;

class AsyncCamCoreCtl : public QObject {
    Q_OBJECT

public:
    explicit AsyncCamCoreCtl(QObject* parent = nullptr);
    ~AsyncCamCoreCtl() override;

    // Keeps the session (replacing the one before) and queues its start.
    void Start(const std::shared_ptr<VelmoraSession>& session);
    // Queues the stop of the kept session, which is let go once stopped.
    void Stop();

signals:
    void Started(int errorCode);
    void Stopped(int errorCode);

private slots:
    void StartImpl();
    void StopImpl();

private:
    // The kept session, read on the control thread.
    std::shared_ptr<VelmoraSession> Session();

    // The session passes from the caller's thread to the control thread
    // under this lock: the queued call alone orders it through Qt's own
    // locks, which ThreadSanitizer does not see.
    std::mutex sessionLock_;
    std::shared_ptr<VelmoraSession> session_;
    QThread* thread_;
};
