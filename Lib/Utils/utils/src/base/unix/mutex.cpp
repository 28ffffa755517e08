#include "utils/mutex.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "utils/error.h"

namespace utils {

namespace {

[[noreturn]] void MutexThrowRet(const char* call, int rc) {
    throw Error(std::string(call) + " ret:" + std::to_string(rc));
}

}  // namespace

// ---- ThreadMutex ----

ThreadMutex::ThreadMutex() : m_(new pthread_mutex_t) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m_, &attr);
    pthread_mutexattr_destroy(&attr);
}

ThreadMutex::~ThreadMutex() {
    pthread_mutex_destroy(m_);
    delete m_;
}

void ThreadMutex::Lock() { pthread_mutex_lock(m_); }
void ThreadMutex::Unlock() { pthread_mutex_unlock(m_); }
bool ThreadMutex::TryLock() { return pthread_mutex_trylock(m_) == 0; }

// ---- Mutex ----

Mutex::Mutex() {
    std::unique_ptr<pthread_mutex_t> m(new pthread_mutex_t);
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) throw Error("pthread_mutexattr_init failed");
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK) != 0) {
        pthread_mutexattr_destroy(&attr);
        throw Error("pthread_mutexattr_settype failed");
    }
    int rc = pthread_mutex_init(m.get(), &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) MutexThrowRet("pthread_mutex_init", rc);
    m_ = m.release();
}

Mutex::~Mutex() {
    pthread_mutex_destroy(m_);
    delete m_;
}

void Mutex::Lock() {
    int rc = pthread_mutex_lock(m_);
    if (rc != 0) MutexThrowRet("pthread_mutex_lock", rc);
}

void Mutex::Unlock() {
    if (pthread_mutex_unlock(m_) != 0) std::abort();
}

bool Mutex::TryLock() { return pthread_mutex_trylock(m_) == 0; }

// ---- SharedMutex ----

SharedMutex::SharedMutex() {
    std::unique_ptr<pthread_rwlock_t> m(new pthread_rwlock_t);
    int rc = pthread_rwlock_init(m.get(), nullptr);
    if (rc != 0) MutexThrowRet("pthread_rwlock_init", rc);
    m_ = m.release();
}

SharedMutex::~SharedMutex() {
    pthread_rwlock_destroy(m_);
    delete m_;
}

void SharedMutex::Lock() {
    int rc = pthread_rwlock_wrlock(m_);
    if (rc != 0) MutexThrowRet("pthread_rwlock_wrlock", rc);
}

void SharedMutex::LockShared() {
    int rc = pthread_rwlock_rdlock(m_);
    if (rc != 0) MutexThrowRet("pthread_rwlock_rdlock", rc);
}

void SharedMutex::Unlock() {
    if (pthread_rwlock_unlock(m_) != 0) std::abort();
}

void SharedMutex::UnlockShared() {
    if (pthread_rwlock_unlock(m_) != 0) std::abort();
}

}  // namespace utils
