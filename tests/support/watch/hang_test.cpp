// A test program that hangs on purpose: one thread waits for a lock that is
// never let go, the main thread waits for that one. ctest runs it under the
// watch with a short limit and passes when the output names both frames
// (tests/support/CMakeLists.txt): a hang names itself in the log.
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::mutex g_lock;
std::condition_variable g_never;

__attribute__((noinline)) void HoldsItsLockForever() {
    std::unique_lock<std::mutex> lock(g_lock);
    g_never.wait(lock, [] { return false; });
}

__attribute__((noinline)) void JoinsTheHolder(std::thread& holder) {
    holder.join();
    asm volatile("");  // a frame of its own, not a tail call
}

}  // namespace

TEST(Hang, GivenAThreadThatNeverEnds_ThenTheWatchPrintsEveryThreadsStack) {
    std::thread holder(HoldsItsLockForever);
    JoinsTheHolder(holder);
}
