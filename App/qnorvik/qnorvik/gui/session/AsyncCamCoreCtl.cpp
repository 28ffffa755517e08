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
    session_ = session;
    QMetaObject::invokeMethod(this, "StartImpl", Qt::QueuedConnection);
}

void AsyncCamCoreCtl::Stop() { QMetaObject::invokeMethod(this, "StopImpl", Qt::QueuedConnection); }

void AsyncCamCoreCtl::StartImpl() {
    assert(session_ && "AsyncCamCoreCtl::StartImpl without a session");
    emit Started(session_->Start());
}

void AsyncCamCoreCtl::StopImpl() {
    assert(session_ && "AsyncCamCoreCtl::StopImpl without a session");
    emit Stopped(session_->Stop());
}
