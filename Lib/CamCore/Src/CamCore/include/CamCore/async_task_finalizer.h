// Stops the asynchronous tasks that their owners gave up (archive searches,
// playbacks, a data connection's operations) on a worker thread of its own,
// then releases them; the owner returns at once. Tasks whose stop hint is 1
// start stopping at once on a thread each; the worker still waits for them
// in arrival order.
//
// Add and WaitIdle may be called from any thread; Stop from any thread but
// the worker and a task's Stop. Adding after Stop ends the process (a
// programming error), as does an exception out of a task's Stop.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <video_archive/video_arch2.h>

namespace CamCore {

class AsyncTaskFinalizer {
public:
    AsyncTaskFinalizer();
    ~AsyncTaskFinalizer();
    AsyncTaskFinalizer(const AsyncTaskFinalizer&) = delete;
    AsyncTaskFinalizer& operator=(const AsyncTaskFinalizer&) = delete;

    void Add(const boost::shared_ptr<AbstractAsyncTask>& task);
    void Add(const std::vector<boost::shared_ptr<AbstractAsyncTask>>& tasks);
    // Every task handed over is stopped before this returns.
    void Stop();
    // Waits until every task handed over so far has stopped; false when the
    // time ran out first.
    bool WaitIdle(std::chrono::milliseconds timeout);

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace CamCore
