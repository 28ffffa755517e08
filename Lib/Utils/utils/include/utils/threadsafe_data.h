// A value with the recursive mutex that guards it; every user locks the
// mutex around each access.
#pragma once

#include "utils/mutex.h"

namespace utils {

template <class T>
struct ThreadsafeData {
    T data;
    mutable ThreadMutex mutex;

    // Holds the mutex while it lives.
    class Lock {
    public:
        explicit Lock(const ThreadsafeData& d) : m_(d.mutex) { m_.Lock(); }
        ~Lock() { m_.Unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        ThreadMutex& m_;
    };
};

}  // namespace utils
