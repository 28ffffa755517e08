// The older C-style concurrency classes: a joinable thread, a scoped locker,
// a manual-reset event, a non-blocking reader/writer gate and a periodic
// timer that calls back on its own thread. Truth values are ints (1/0).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "utils/mutex.h"

// One platform thread at a time. CreateThread, WaitThread and the destructor
// are called by the owner; from the thread itself they return at once and
// the thread is joined once it has ended (utils/thread_join.h). A thread
// that has ended is joined by the next CreateThread, WaitThread or the
// destructor, so the object is never touched after it goes.
class CThread {
public:
    typedef uint32_t (*ThreadFunc)(void*);

    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    int CreateThread(ThreadFunc function, void* argument);
    void WaitThread();
    // True while a started thread's function has not returned yet.
    bool IsRunning();

private:
    static void* ThreadStarter(void* self);

    ThreadFunc function_ = nullptr;
    void* argument_ = nullptr;
    pthread_t handle_{};
    bool registered_ = false;
    bool finished_ = false;
    utils::ThreadMutex lock_;
};

// Scoped owner of a recursive utils::ThreadMutex (not owned). One thread.
class CMutexLocker {
public:
    CMutexLocker(utils::ThreadMutex* mutex, bool lockNow = true);
    ~CMutexLocker();
    CMutexLocker(const CMutexLocker&) = delete;
    CMutexLocker& operator=(const CMutexLocker&) = delete;

    void Lock();
    void Unlock();
    bool IsLocked() const { return held_; }

private:
    utils::ThreadMutex* mutex_;
    bool held_;
};

// A manual-reset event: once set, every wait succeeds until ResetCondition.
// Timed waits run on the monotonic clock. Any thread may call anything.
class CConditionWait {
public:
    CConditionWait();
    ~CConditionWait();
    CConditionWait(const CConditionWait&) = delete;
    CConditionWait& operator=(const CConditionWait&) = delete;

    // True when set (at once or within timeoutMs); false with *timedOut 1
    // when the time passed, with *timedOut 0 when the wait failed.
    int WaitCondition(int timeoutMs, uint32_t* timedOut);
    int WaitCondition();
    void SetCondition();
    void ResetCondition();
    // Releases the mutex and the condition early; the destructor then does nothing.
    void Destroy();

private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    int signalled_ = 0;
    int created_ = 0;
};

// Readers never wait; a single writer waits for readers to leave.
class CConditionReadWrite {
public:
    CConditionReadWrite() {}
    ~CConditionReadWrite() {}
    int Create();
    int Destroy();
    int EnterRead();
    void LeaveRead();
    int EnterWrite();
    void LeaveWrite();

private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    int writerState_ = 0;  // 0 free, 1 a writer waits, 2 a writer is inside
    int readers_ = 0;
};

class CCallbackSchedulerTimer {
public:
    virtual ~CCallbackSchedulerTimer() {}
    // Runs on the timer thread; non-zero keeps the timer running.
    virtual int CallbackSchedulerTimer(int id) = 0;
};

// Calls back one period after Start, then one period after each callback
// returned, on its own thread, until Stop or a zero result. Start and Stop
// come from the owner, never from the callback; the callback object must
// outlive the timer thread. The destructor stops a running timer.
class CSchedulerTimer {
public:
    CSchedulerTimer();
    ~CSchedulerTimer();
    CSchedulerTimer(const CSchedulerTimer&) = delete;
    CSchedulerTimer& operator=(const CSchedulerTimer&) = delete;

    int Start(CCallbackSchedulerTimer* callback, int periodMs, int id);
    void Stop();

private:
    static uint32_t SchedulerThread(void* self);

    CCallbackSchedulerTimer* callback_ = nullptr;
    int id_ = 0;
    std::atomic<int> running_{0};
    int period_ = 0;
    CConditionWait event_;
    CThread thread_;
};
