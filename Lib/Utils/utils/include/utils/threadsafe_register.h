// A one-slot hand-over point between two threads: a ThreadsafeQueue over a
// single_value_list with capacity 1, both directions open. Any thread may put
// or take.
#pragma once

#include "utils/single_value_list.h"
#include "utils/threadsafe_queue.h"

namespace utils {

template <class T>
class ThreadsafeRegister : public tsq::ThreadsafeQueue<T, single_value_list<T> > {
    typedef tsq::ThreadsafeQueue<T, single_value_list<T> > Base;

public:
    ThreadsafeRegister() : Base(1, true, true) {}

    // Takes the value when the register is readable and holds one (a null
    // out discards it) and wakes one putter; false at once otherwise.
    bool TryTake(T* out) {
        return this->PopFront(out, tsq::UnderflowPolicy::kNoWait, 0) == tsq::Error::kOk;
    }
};

}  // namespace utils
