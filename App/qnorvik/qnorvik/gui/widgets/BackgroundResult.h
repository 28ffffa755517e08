// A value made by a run on a thread pool and read on the GUI thread. The
// run's QFuture carries no value: the run stores its value in a slot of
// this code's own, under a mutex taken only for the store and for each
// read, so the hand-over is ordered in terms the thread checker sees. A
// valued QFuture orders its result only through Qt's own locks, which the
// checker cannot see; it reported the result's copy on the worker as
// racing with the GUI thread's read and with the future's end.
//
// Watch `future` (a QFutureWatcher<void>) for the end of the run; result()
// waits for it and then gives the value (a default one when the run threw
// or was never started).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

template <class R>
class ResultSlot {
public:
    void Set(R value) {
        std::lock_guard<std::mutex> guard(lock_);
        value_ = std::move(value);
    }
    R Get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    R value_{};
};

template <class R>
struct BackgroundResult {
    QFuture<void> future;
    std::shared_ptr<ResultSlot<R>> slot = std::make_shared<ResultSlot<R>>();

    R result() const {
        QFuture<void> run = future;
        run.waitForFinished();
        return slot->Get();
    }
};

// Runs work() on pool (Qt's global pool when null); work must own what it
// uses, since it may outlive the caller's wait.
template <class R, class F>
BackgroundResult<R> RunInBackground(QThreadPool* pool, F work) {
    BackgroundResult<R> run;
    std::shared_ptr<ResultSlot<R>> slot = run.slot;
    run.future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                   [slot, work]() mutable { slot->Set(work()); });
    return run;
}
