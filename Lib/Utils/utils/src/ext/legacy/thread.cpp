#include "utils/legacy/thread.h"

#include <cerrno>
#include <ctime>

#include "ccdll_log.h"
#include "utils/thread_join.h"

// ---- CThread ----

CThread::CThread() {}

CThread::~CThread() {
    bool registered;
    {
        lock_.Lock();
        registered = registered_ && !finished_;
        lock_.Unlock();
    }
    if (registered) {
        CCLOG(Debug) << "CThread: Warning! Thread not finished! Waiting...";
    }
    WaitThread();
}

int CThread::CreateThread(ThreadFunc function, void* argument) {
    if (!function) {
        CCLOG(Error) << "CThread::CreateThread: threadFuncPtr error!";
        return 0;
    }
    lock_.Lock();
    bool busy = registered_ && !finished_;
    lock_.Unlock();
    if (busy) {
        CCLOG(Error) << "CThread::CreateThread: Error! Trying to use already exists object!";
        return 0;
    }
    WaitThread();  // an ended thread is joined before the next one starts
    function_ = function;
    argument_ = argument;
    lock_.Lock();
    finished_ = false;
    errno = 0;
    int rc = pthread_create(&handle_, nullptr, &CThread::ThreadStarter, this);
    registered_ = rc == 0;
    lock_.Unlock();
    if (rc != 0) {
        CCLOG(Error) << "CThread::Start: Create thread error! Errno = " << rc;
        return 0;
    }
    return 1;
}

namespace {
// Set on a thread whose CThread was waited for from the thread itself: the
// object may be gone by the time its function returns.
thread_local bool t_waitedForFromItself = false;
}  // namespace

void* CThread::ThreadStarter(void* self) {
    CThread* t = static_cast<CThread*>(self);
    uint32_t result = t->function_(t->argument_);
    if (t_waitedForFromItself) return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
    // The object stays alive until this thread is joined, so marking the end
    // here is safe; nothing of the object is touched after the unlock.
    t->lock_.Lock();
    t->finished_ = true;
    t->lock_.Unlock();
    return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

void CThread::WaitThread() {
    lock_.Lock();
    if (!registered_) {
        lock_.Unlock();
        CCLOG(Trace) << "CThread::WaitThread: thread_id == 0 #1";
        return;
    }
    pthread_t h = handle_;
    registered_ = false;
    lock_.Unlock();
    if (pthread_equal(h, pthread_self())) t_waitedForFromItself = true;
    utils::JoinThread(h);  // from the thread itself: joined once it has ended
}

bool CThread::IsRunning() {
    lock_.Lock();
    bool r = registered_ && !finished_;
    lock_.Unlock();
    return r;
}

// ---- CMutexLocker ----

CMutexLocker::CMutexLocker(utils::ThreadMutex* mutex, bool lockNow) : mutex_(mutex), held_(lockNow) {
    if (lockNow) mutex_->Lock();
}

CMutexLocker::~CMutexLocker() { Unlock(); }

void CMutexLocker::Lock() {
    if (held_) return;
    mutex_->Lock();
    held_ = true;
}

void CMutexLocker::Unlock() {
    if (!held_) return;
    mutex_->Unlock();
    held_ = false;
}

// ---- CConditionWait ----

CConditionWait::CConditionWait() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines must not move when the wall clock is stepped.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cond_, &attr);
    pthread_condattr_destroy(&attr);
    signalled_ = 0;
    created_ = 1;
}

CConditionWait::~CConditionWait() { Destroy(); }

void CConditionWait::Destroy() {
    if (!created_) return;
    created_ = 0;
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

int CConditionWait::WaitCondition(int timeoutMs, uint32_t* timedOut) {
    pthread_mutex_lock(&mutex_);
    if (timedOut) *timedOut = 0;
    if (signalled_) {
        pthread_mutex_unlock(&mutex_);
        return 1;
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long long ns = static_cast<long long>(deadline.tv_nsec) + static_cast<long long>(timeoutMs) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    ns %= 1000000000LL;
    if (ns < 0) {
        ns += 1000000000LL;
        deadline.tv_sec -= 1;
    }
    deadline.tv_nsec = static_cast<long>(ns);
    int rc = 0;
    while (!signalled_ && rc == 0) rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    int result = 0;
    if (signalled_) {
        result = 1;
    } else if (rc == ETIMEDOUT) {
        if (timedOut) *timedOut = 1;
    } else {
        CCLOG(Error) << "CConditionWait: wait condition (time) error " << rc;
    }
    pthread_mutex_unlock(&mutex_);
    return result;
}

int CConditionWait::WaitCondition() {
    pthread_mutex_lock(&mutex_);
    int rc = 0;
    while (!signalled_ && rc == 0) rc = pthread_cond_wait(&cond_, &mutex_);
    int result = signalled_ ? 1 : 0;
    if (!result) {
        CCLOG(Error) << "CConditionWait: wait condition error " << rc;
    }
    pthread_mutex_unlock(&mutex_);
    return result;
}

void CConditionWait::SetCondition() {
    pthread_mutex_lock(&mutex_);
    if (!signalled_) {
        signalled_ = 1;
        pthread_cond_signal(&cond_);
    }
    pthread_mutex_unlock(&mutex_);
}

void CConditionWait::ResetCondition() {
    pthread_mutex_lock(&mutex_);
    signalled_ = 0;
    pthread_mutex_unlock(&mutex_);
}

// ---- CConditionReadWrite ----

int CConditionReadWrite::Create() {
    pthread_mutex_init(&mutex_, nullptr);
    return pthread_cond_init(&cond_, nullptr);
}

int CConditionReadWrite::Destroy() {
    pthread_mutex_destroy(&mutex_);
    return pthread_cond_destroy(&cond_);
}

int CConditionReadWrite::EnterRead() {
    pthread_mutex_lock(&mutex_);
    int ok = writerState_ == 0;
    if (ok) ++readers_;
    pthread_mutex_unlock(&mutex_);
    return ok;
}

void CConditionReadWrite::LeaveRead() {
    pthread_mutex_lock(&mutex_);
    if (readers_ > 0) --readers_;
    if (readers_ == 0 && writerState_ == 1) pthread_cond_broadcast(&cond_);
    pthread_mutex_unlock(&mutex_);
}

int CConditionReadWrite::EnterWrite() {
    pthread_mutex_lock(&mutex_);
    if (writerState_ != 0) {
        pthread_mutex_unlock(&mutex_);
        return 0;
    }
    if (readers_ > 0) {
        writerState_ = 1;
        while (readers_ > 0) {
            if (pthread_cond_wait(&cond_, &mutex_) != 0) {
                writerState_ = 0;  // let readers in again
                pthread_mutex_unlock(&mutex_);
                return 0;
            }
        }
    }
    writerState_ = 2;
    pthread_mutex_unlock(&mutex_);
    return 1;
}

void CConditionReadWrite::LeaveWrite() {
    pthread_mutex_lock(&mutex_);
    writerState_ = 0;
    pthread_mutex_unlock(&mutex_);
}

// ---- CSchedulerTimer ----

CSchedulerTimer::CSchedulerTimer() {}

CSchedulerTimer::~CSchedulerTimer() {
    if (running_) Stop();
}

int CSchedulerTimer::Start(CCallbackSchedulerTimer* callback, int periodMs, int id) {
    CCLOG(Trace) << "CSchedulerTimer::Start: " << static_cast<const void*>(callback);
    period_ = periodMs;
    id_ = id;
    callback_ = callback;
    running_ = 1;
    if (thread_.CreateThread(&CSchedulerTimer::SchedulerThread, this)) return 1;
    CCLOG(Error) << "CSchedulerTimer::Start: CreateThread failed!";
    running_ = 0;
    return 0;
}

uint32_t CSchedulerTimer::SchedulerThread(void* self) {
    CSchedulerTimer* t = static_cast<CSchedulerTimer*>(self);
    // A stop made before this thread ran is seen through the running flag.
    t->event_.ResetCondition();
    while (t->running_ == 1) {
        uint32_t timedOut = 0;
        if (t->event_.WaitCondition(t->period_, &timedOut)) {
            CCLOG(Trace) << "CSchedulerTimer::SchedulerThread: stopping!";
            break;
        }
        if (!timedOut) {
            CCLOG(Error) << "CSchedulerTimer::SchedulerThread: WaitCondition error!";
            break;
        }
        if (t->running_ != 1) break;
        if (!t->callback_->CallbackSchedulerTimer(t->id_)) {
            CCLOG(Trace) << "CSchedulerTimer::SchedulerThread: CallbackSchedulerTimer = FALSE!";
            break;
        }
    }
    CCLOG(Trace) << "CSchedulerTimer::SchedulerThread: stopped!";
    return 0;
}

void CSchedulerTimer::Stop() {
    CCLOG(Trace) << "CSchedulerTimer::Stop: " << static_cast<const void*>(callback_);
    if (running_ == 1) {
        running_ = 0;
        event_.SetCondition();
        thread_.WaitThread();
        return;
    }
    CCLOG(Debug) << "CSchedulerTimer::Stop: Already stopped";
}
