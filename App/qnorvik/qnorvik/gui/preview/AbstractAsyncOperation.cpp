#include "preview/AbstractAsyncOperation.h"

#include <QThread>

AbstractAsyncOperation::AbstractAsyncOperation() : worker_(new QThread) {
    moveToThread(worker_);
    worker_->start(QThread::InheritPriority);
}

AbstractAsyncOperation::~AbstractAsyncOperation() {
    Release();
    delete worker_;
}

void AbstractAsyncOperation::Execute(int operation) {
    QMetaObject::invokeMethod(this, "ExecuteAndNotify", Qt::QueuedConnection, Q_ARG(int, operation));
}

void AbstractAsyncOperation::Release() {
    if (!worker_->isRunning()) return;
    worker_->quit();
    worker_->wait();
}

void AbstractAsyncOperation::ExecuteAndNotify(int operation) { emit Completed(operation, ExecuteImpl(operation)); }
