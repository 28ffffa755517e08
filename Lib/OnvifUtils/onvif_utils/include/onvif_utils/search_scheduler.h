// Schedulers of periodic search tasks. A task performs one pass and returns
// the pause in ms before its next pass. RoundRobinScheduler runs all its
// tasks on one worker thread, the task due first next, with at least 5000 ms
// between two passes; ParallelScheduler gives each task a thread.
//
// Cancelling the scheduler's token ends every pause at once and aborts the
// requests that tasks send through the token's connection. Stop() cancels,
// joins the scheduler's threads and drops the tasks: call it (never from a
// task) before releasing anything a task refers to.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>
#include <utils/http_client.h>
#include <utils/manual_reset_event.h>
#include <utils/mutex.h>

namespace onvif_utils {
namespace search {

class CancellableToken {
public:
    CancellableToken() = default;
    CancellableToken(const CancellableToken&) = delete;
    CancellableToken& operator=(const CancellableToken&) = delete;

    // Cancels the connection, then sets the event. Once cancelled, always.
    void Cancel();
    bool IsCancelled() { return connection.IsCancelled(); }

    utils::ClientCancelWrapper<utils::StreamSocketClient> connection;
    utils::ManualResetEvent event;
};

typedef boost::function<unsigned int()> Task;

class TaskScheduler {
public:
    TaskScheduler() = default;
    virtual ~TaskScheduler() = default;
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    virtual void Stop() = 0;
    // Adds a task; an empty function is ignored.
    virtual void Run(Task task) = 0;
    // Cancels the token without waiting for anything.
    void Cancel() { token.Cancel(); }

    CancellableToken token;

protected:
    utils::ThreadMutex mutex;
};

class ParallelScheduler : public TaskScheduler {
public:
    ~ParallelScheduler() override;
    void Stop() override;
    void Run(Task task) override;

private:
    void InnerLoop(Task task);

    std::vector<boost::shared_ptr<utils::AsyncTaskResult>> threads;
};

class RoundRobinScheduler : public TaskScheduler {
public:
    ~RoundRobinScheduler() override;
    void Stop() override;
    // Never waits for a pause in progress: the worker picks the task up when
    // its pause ends.
    void Run(Task task) override;

    // Shortest time between the end of a pass and the start of the next.
    static const unsigned kMinPauseMs = 5000;

private:
    struct TaskHolder {
        Task task;
        int64_t nextRunMs = 0;
    };

    void InnerLoop();

    boost::shared_ptr<utils::AsyncTaskResult> worker;
    std::vector<TaskHolder> tasks;
    bool workerRunning = false;  // under mutex: the worker has not decided to end
};

}  // namespace search
}  // namespace onvif_utils
