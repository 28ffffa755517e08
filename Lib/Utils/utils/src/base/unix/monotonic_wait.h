// Condition variables of the library measure their timed waits against
// CLOCK_MONOTONIC, so setting the system clock neither cuts a wait short nor
// stretches it.
#pragma once

#include <pthread.h>
#include <time.h>

namespace utils {
namespace detail {

// pthread_cond_init with a CLOCK_MONOTONIC attribute; returns the pthread code.
int InitMonotonicCond(pthread_cond_t* cond);

// The CLOCK_MONOTONIC instant ms milliseconds from now (negative counts as 0),
// for pthread_cond_timedwait on a condition made by InitMonotonicCond.
timespec MonotonicDeadline(long long ms);

}  // namespace detail
}  // namespace utils
