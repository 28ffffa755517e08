// A QObject with a worker thread of its own that runs numbered operations
// there one at a time, in the order queued, and reports each one with
// Completed(operation, result). Execute may be called from any thread. The
// owner calls Release (which ends the worker) before deleting the object.
#pragma once

#include <QObject>

#include <mutex>

class QThread;

class AbstractAsyncOperation : public QObject {
    Q_OBJECT

public:
    AbstractAsyncOperation();
    ~AbstractAsyncOperation() override;

    // Queues the operation; returns at once.
    void Execute(int operation);
    // Ends the worker's event loop and waits for the thread.
    void Release();

signals:
    void Completed(int operation, int result);

public slots:
    void ExecuteAndNotify(int operation);

protected:
    virtual int ExecuteImpl(int operation) = 0;

private:
    QThread* worker_;
    // Taken for a moment by Execute, before and after each operation, and by
    // Release once the worker has ended: what the caller wrote before queueing
    // is then ordered before the operation, and the last operation before the
    // object's end, in this code's own terms. Qt's queue and the thread's end
    // order them too, but inside Qt, where the thread checker cannot see it;
    // no operation runs under it, so Execute never waits for one.
    std::mutex order_;
};
