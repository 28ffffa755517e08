// Mutexes and scoped locks over POSIX threads. Every operation may be called
// from any thread; the objects are neither copied nor moved. Mutex is the lock
// that condition variables pair with; ThreadMutex guards simple state where
// the same thread may lock again.
#pragma once

#include <pthread.h>

namespace utils {

// Recursive mutex: the owner may lock it again and unlocks it as often.
// Native results are ignored.
class ThreadMutex {
public:
    ThreadMutex();
    ~ThreadMutex();
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

private:
    pthread_mutex_t* m_;
};

// Error-checking mutex: relocking by the owner throws utils::Error
// ("pthread_mutex_lock ret:<code>"); a failing unlock aborts the process.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();
    pthread_mutex_t* NativeHandle() { return m_; }

private:
    pthread_mutex_t* m_;
};

// Native reader-writer lock. Lock and LockShared throw utils::Error on
// failure; a failing unlock aborts the process.
class SharedMutex {
public:
    SharedMutex();
    ~SharedMutex();
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void Lock();
    void Unlock();
    void LockShared();
    void UnlockShared();
    pthread_rwlock_t* NativeHandle() { return m_; }

private:
    pthread_rwlock_t* m_;
};

// Reader-writer lock that favours writers: once a writer has entered, new
// readers wait until it has unlocked; the writer goes on as soon as the
// readers already inside have left. Unlocking a shared hold nobody holds does nothing.
class SharedMutexRS {
public:
    SharedMutexRS();
    ~SharedMutexRS();
    SharedMutexRS(const SharedMutexRS&) = delete;
    SharedMutexRS& operator=(const SharedMutexRS&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();
    void LockShared();
    void UnlockShared();
    bool TryLockShared();

private:
    struct Private;
    Private* d_;
};

namespace details {

struct ExclusiveHold {
    template <class M>
    static void Take(M& m) { m.Lock(); }
    template <class M>
    static void Release(M& m) { m.Unlock(); }
};

struct SharedHold {
    template <class M>
    static void Take(M& m) { m.LockShared(); }
    template <class M>
    static void Release(M& m) { m.UnlockShared(); }
};

// Holds M in the mode of Hold from construction; may be released and taken again.
template <class M, class Hold>
class ReleasableLock {
public:
    explicit ReleasableLock(M& m) : m_(&m), owns_(false) { Lock(); }
    ~ReleasableLock() { Unlock(); }
    ReleasableLock(const ReleasableLock&) = delete;
    ReleasableLock& operator=(const ReleasableLock&) = delete;

    void Lock() {
        Hold::Take(*m_);
        owns_ = true;
    }
    void Unlock() {
        if (owns_) {
            owns_ = false;
            Hold::Release(*m_);
        }
    }
    bool IsLocked() const { return owns_; }
    M* GetMutex() const { return m_; }

private:
    M* m_;
    bool owns_;
};

}  // namespace details

// Holds M locked from construction; may be released and taken again.
template <class M>
class UniqueLock : public details::ReleasableLock<M, details::ExclusiveHold> {
public:
    using details::ReleasableLock<M, details::ExclusiveHold>::ReleasableLock;
};

// Holds M in shared mode from construction; may be released and taken again.
template <class M>
class SharedLock : public details::ReleasableLock<M, details::SharedHold> {
public:
    using details::ReleasableLock<M, details::SharedHold>::ReleasableLock;
};

// Locks in the constructor, unlocks in the destructor.
template <class M>
class LockGuard {
public:
    explicit LockGuard(M& m) : m_(&m) { m_->Lock(); }
    ~LockGuard() { m_->Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    M* m_;
};

}  // namespace utils
