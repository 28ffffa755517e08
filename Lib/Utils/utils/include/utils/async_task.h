// Work off the calling thread: InvokeAsyncTask runs one function on a thread
// of its own; StartAsyncTimer calls a function after a delay and then again
// after a pause that the function may change. Each task and each timer has its
// own thread; there is no pool.
#pragma once

#include <memory>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "utils/mutex.h"
#include "utils/thread.h"

namespace utils {

// Tells whether a task has ended and whether it ended by an exception. The
// task thread sets the flags; the owner reads them from any thread and calls
// Wait (one owner) to join the task thread before letting the result go.
// The flags live apart from the result, shared with the task thread, so
// that a task whose work lets go of its own result (the last owner goes on
// the task thread) writes them into nothing freed.
class AsyncTaskResult {
public:
    AsyncTaskResult();
    // Joins the task if nobody waited for it.
    ~AsyncTaskResult();
    AsyncTaskResult(const AsyncTaskResult&) = delete;
    AsyncTaskResult& operator=(const AsyncTaskResult&) = delete;

    bool IsReady() const;
    bool IsException() const;
    void SetReady();
    void SetException();

    // Joins the task thread; returns at once when already waited for, and
    // when called on the task thread itself (its thread is then joined once
    // it has ended, see utils/thread_join.h).
    void Wait();

private:
    friend boost::shared_ptr<AsyncTaskResult> InvokeAsyncTask(const boost::function<void()>& fn);

    struct Flags {
        ThreadMutex mutex;
        bool ready = false;
        bool exception = false;
    };
    // The task body: runs fn, records an exception of any type, then marks ready.
    static void Invoke(const boost::function<void()>& fn, const std::shared_ptr<Flags>& flags);

    std::unique_ptr<Thread> taskThread_;
    std::shared_ptr<Flags> flags_;
};

// Runs fn on a new thread. Throws utils::ResourceError when no thread can be
// made. Exceptions of fn are caught and only recorded in the result.
boost::shared_ptr<AsyncTaskResult> InvokeAsyncTask(const boost::function<void()>& fn);

// A timer thread. The callback runs on the timer thread, never concurrently
// with itself; it receives the current pause in ms and may change it, and
// ends the timer by returning false. Stop and the destructor may be called
// from any thread; from another thread than the timer's they return once the
// timer thread has ended (a call in progress finishes first). From the
// callback itself (whose owner may let the timer go there) they return at
// once, and the timer thread ends when the callback returns, with nothing
// more called. An exception from the callback ends the process.
//
// Wake, from any thread, cuts the current pause (or the first delay) short:
// the callback runs at once, or right after the call in progress; wakes that
// come while one is pending make a single call.
class AsyncTimerCtl {
public:
    // An empty callback starts no thread: the timer never fires.
    AsyncTimerCtl(unsigned firstDelayMs, unsigned periodMs,
                  const boost::function<bool(unsigned*)>& callback);
    ~AsyncTimerCtl();
    AsyncTimerCtl(const AsyncTimerCtl&) = delete;
    AsyncTimerCtl& operator=(const AsyncTimerCtl&) = delete;

    void Stop();
    void Wake();

private:
    struct Private;
    // Shared with the timer thread, which may outlive this object by the
    // rest of a callback that destroyed it.
    std::shared_ptr<Private> d_;
};

boost::shared_ptr<AsyncTimerCtl> StartAsyncTimer(unsigned firstDelayMs, unsigned periodMs,
                                                 const boost::function<bool(unsigned*)>& callback);

}  // namespace utils
