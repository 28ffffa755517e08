#include "session/AsyncCamCoreCtl.h"

#include <cassert>

#include <QThread>

#include "session/VelmoraSession.h"

AsyncCamCoreCtl::AsyncCamCoreCtl(QObject* parent) : QObject(parent), thread_(new QThread) {
    thread_->setObjectName(QStringLiteral("CamCoreCtl"));
    moveToThread(thread_);
    thread_->start(QThread::InheritPriority);
}

AsyncCamCoreCtl::~AsyncCamCoreCtl() {
    thread_->quit();
    thread_->wait();
    delete thread_;
    // Taken once the thread has ended, so that the thread's last read of the
    // session is ordered before its release in terms the thread checker
    // sees (the thread's end orders it only inside Qt).
    std::shared_ptr<VelmoraSession> last;
    {
        std::lock_guard<std::mutex> l(sessionLock_);
        last.swap(session_);
    }
}

void AsyncCamCoreCtl::Start(const std::shared_ptr<VelmoraSession>& session) {
    {
        std::lock_guard<std::mutex> l(sessionLock_);
        session_ = session;
    }
    QMetaObject::invokeMethod(this, "StartImpl", Qt::QueuedConnection);
}

void AsyncCamCoreCtl::Stop() { QMetaObject::invokeMethod(this, "StopImpl", Qt::QueuedConnection); }

std::shared_ptr<VelmoraSession> AsyncCamCoreCtl::Session() {
    std::lock_guard<std::mutex> l(sessionLock_);
    return session_;
}

void AsyncCamCoreCtl::StartImpl() {
    const std::shared_ptr<VelmoraSession> session = Session();
    assert(session && "AsyncCamCoreCtl::StartImpl without a session");
    emit Started(session->Start());
}

void AsyncCamCoreCtl::StopImpl() {
    std::shared_ptr<VelmoraSession> session = Session();
    if (!session) {
        // Stopped and let go already: nothing runs.
        emit Stopped(VelmoraSession::kSucceeded);
        return;
    }
    const int result = session->Stop();
    // A stopped core is not kept until the next start: its streams, their
    // frame pools and its caches go once the window lets its session go too
    // (let go here before the signal, which may find it the last holder).
    if (result == VelmoraSession::kSucceeded) {
        {
            std::lock_guard<std::mutex> l(sessionLock_);
            if (session_ == session) session_.reset();
        }
        session.reset();
    }
    emit Stopped(result);
}
