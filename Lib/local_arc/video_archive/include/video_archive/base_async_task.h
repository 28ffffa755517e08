// Bases of archive tasks that run a body on a thread of their own.
//
// The body owns what it works on (it binds shared pointers, never the task
// object), so a task may be dropped at any time. Cancel may come from any
// thread and returns at once; Stop cancels and waits for the thread, so it
// must not be called from the task's own thread (inside a callback). A task
// that is dropped without Stop is cancelled and its thread joined by the
// destructor.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>

#include "video_archive/video_arch2.h"

namespace video_arch2 {
namespace details {

// What a task body and its owner share.
struct TaskState {
    enum : int32_t { kRunning = 0, kCancelled = 1, kDeadlinePassed = 2 };
    explicit TaskState(int64_t deadline) : state(kRunning), deadline(deadline) {}

    std::atomic<int32_t> state;
    int64_t deadline;  // monotonic ms, -1 for none
};

class BaseAsyncTaskImpl {
public:
    explicit BaseAsyncTaskImpl(int64_t deadline = -1);
    virtual ~BaseAsyncTaskImpl();
    BaseAsyncTaskImpl(const BaseAsyncTaskImpl&) = delete;
    BaseAsyncTaskImpl& operator=(const BaseAsyncTaskImpl&) = delete;

    // Runs the body once on a new thread; a second call throws.
    void Start(const boost::function<void()>& body);
    const boost::shared_ptr<TaskState>& GetState() const { return state_; }

    virtual void OnCancelled() {}

protected:
    void CancelImpl();
    void WaitImpl();

private:
    boost::shared_ptr<TaskState> state_;
    boost::shared_ptr<utils::AsyncTaskResult> result_;
};

}  // namespace details

class BaseAsyncTask : public CamCore::AbstractAsyncTask, public details::BaseAsyncTaskImpl {
public:
    explicit BaseAsyncTask(int64_t deadline = -1) : details::BaseAsyncTaskImpl(deadline) {}
    void Cancel() override { CancelImpl(); }
    void Stop() override {
        Cancel();
        WaitImpl();
    }
};

class BasePlayAsyncTask : public AbstractPlayAsyncTask, public details::BaseAsyncTaskImpl {
public:
    BasePlayAsyncTask() : details::BaseAsyncTaskImpl(-1) {}
    void Cancel() override { CancelImpl(); }
    void Stop() override {
        Cancel();
        WaitImpl();
    }
};

}  // namespace video_arch2
