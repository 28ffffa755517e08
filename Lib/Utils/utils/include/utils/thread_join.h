// Joining a thread wherever its owner goes. An object that joins its thread
// in its destructor or stop call can lose its last reference on that very
// thread (a callback of its own work lets go of it): std::thread::join then
// throws "Resource deadlock avoided" and pthread_join fails with EDEADLK.
// JoinThread joins from any other thread; on the thread itself it hands the
// thread to the process's joiner, a thread of its own that joins it once it
// has ended, and returns at once. Nothing is detached. Any thread may call
// these; the thread being handed over must touch nothing of its owner once
// the owner is gone.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <thread>

namespace utils {

// Leaves thread not joinable: ended and joined, or, called on thread itself,
// handed to the joiner. Does nothing to a thread that is not joinable.
void JoinThread(std::thread& thread);
// The same for a thread known by its handle, joinable and not detached.
void JoinThread(pthread_t handle);

// Threads handed to the joiner that it has not joined yet.
std::size_t ThreadsLeftToJoin();

}  // namespace utils
