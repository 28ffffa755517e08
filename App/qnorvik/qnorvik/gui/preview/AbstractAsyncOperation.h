// A QObject with a worker thread of its own that runs numbered operations
// there one at a time, in the order queued, and reports each one with
// Completed(operation, result). Execute may be called from any thread. The
// owner calls Release (which ends the worker) before deleting the object.
#pragma once

#include <QObject>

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
};
