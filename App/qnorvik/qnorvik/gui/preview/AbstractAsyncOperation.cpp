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
    { std::lock_guard<std::mutex> ordered(order_); }
    QMetaObject::invokeMethod(this, "ExecuteAndNotify", Qt::QueuedConnection, Q_ARG(int, operation));
}

void AbstractAsyncOperation::Release() {
    if (worker_->isRunning()) {
        worker_->quit();
        worker_->wait();
    }
    { std::lock_guard<std::mutex> ordered(order_); }
}

void AbstractAsyncOperation::ExecuteAndNotify(int operation) {
    { std::lock_guard<std::mutex> ordered(order_); }
    const int result = ExecuteImpl(operation);
    { std::lock_guard<std::mutex> ordered(order_); }
    emit Completed(operation, result);
}
