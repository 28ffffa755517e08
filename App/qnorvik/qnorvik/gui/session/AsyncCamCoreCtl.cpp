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
    session_.reset();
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
    const std::shared_ptr<VelmoraSession> session = Session();
    assert(session && "AsyncCamCoreCtl::StopImpl without a session");
    emit Stopped(session->Stop());
}
