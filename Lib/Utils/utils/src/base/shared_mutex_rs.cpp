#include "utils/condition_variable.h"
#include "utils/mutex.h"

#include <cstdint>

namespace utils {

struct SharedMutexRS::Private {
    Mutex mutex;
    bool writerEntered = false;
    uint32_t readers = 0;
    ConditionVariable entryGate;  // new readers and writers wait here while a writer is in
    ConditionVariable exitGate;   // the entered writer waits here for readers to leave
};

SharedMutexRS::SharedMutexRS() : d_(new Private) {}

SharedMutexRS::~SharedMutexRS() { delete d_; }

void SharedMutexRS::Lock() {
    UniqueLock<Mutex> lck(d_->mutex);
    while (d_->writerEntered) d_->entryGate.Wait(lck);
    d_->writerEntered = true;
    while (d_->readers != 0) d_->exitGate.Wait(lck);
}

void SharedMutexRS::Unlock() {
    UniqueLock<Mutex> lck(d_->mutex);
    if (d_->writerEntered) {
        d_->writerEntered = false;
        d_->entryGate.NotifyAll();
    }
}

bool SharedMutexRS::TryLock() {
    UniqueLock<Mutex> lck(d_->mutex);
    if (d_->writerEntered || d_->readers != 0) return false;
    d_->writerEntered = true;
    return true;
}

void SharedMutexRS::LockShared() {
    UniqueLock<Mutex> lck(d_->mutex);
    while (d_->writerEntered) d_->entryGate.Wait(lck);
    ++d_->readers;
}

void SharedMutexRS::UnlockShared() {
    UniqueLock<Mutex> lck(d_->mutex);
    if (d_->readers != 0) {
        --d_->readers;
        if (d_->readers == 0) d_->exitGate.NotifyAll();
    }
}

bool SharedMutexRS::TryLockShared() {
    UniqueLock<Mutex> lck(d_->mutex);
    if (d_->writerEntered) return false;
    ++d_->readers;
    return true;
}

}  // namespace utils
