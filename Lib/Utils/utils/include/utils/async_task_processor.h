// One worker thread that runs queued tasks in the order pushed, and a task
// that runs once after a delay unless cancelled.
//
// AsyncTaskProcessor: Start, Stop, IsStarted and PushTask may be called from
// any thread; Start and Stop exclude each other. Tasks run one at a time on
// the worker. A task that throws is logged and the worker goes on. Stop runs
// every task pushed before it, then ends the worker; what those tasks push
// while it drains them is dropped, as with no worker. PushTask blocks while
// the queue is full. A task must not call Start or Stop on its own processor.
#pragma once

#include <memory>

#include <boost/function.hpp>

namespace utils {

class AsyncTaskProcessor {
public:
    explicit AsyncTaskProcessor(unsigned maxQueueSize);
    // Stops; tasks still queued are dropped without running.
    ~AsyncTaskProcessor();
    AsyncTaskProcessor(const AsyncTaskProcessor&) = delete;
    AsyncTaskProcessor& operator=(const AsyncTaskProcessor&) = delete;

    // Drains and ends a running worker first.
    void Start();
    void Stop();
    bool IsStarted() const;
    // Dropped silently when no worker runs. The task must not be empty.
    void PushTask(const boost::function<void()>& task);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// Invoke waits for the delay and then runs the task on the calling thread,
// unless Cancel (from any other thread) came first; each Cancel counts once.
// Set the task and delay before Invoke starts.
class DelayedTask {
public:
    DelayedTask();
    DelayedTask(const boost::function<void()>& task, unsigned delayMs);
    ~DelayedTask();
    DelayedTask(const DelayedTask&) = delete;
    DelayedTask& operator=(const DelayedTask&) = delete;

    void SetTask(const boost::function<void()>& task);
    void SetDelay(unsigned delayMs);
    void Invoke();
    void Cancel();
    // Calls Invoke on this object, which must outlive every copy.
    boost::function<void()> MakeCallback();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
