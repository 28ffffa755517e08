// WorkerPool: the threads of the desktop's background work (LAN search,
// introspection, cloud fetches, archive folder removal, the preview's
// consumer). A task waits in a queue until one of at most maxThreads
// threads takes it; a thread is made when a task finds none idle, and idle
// threads wait for the next task until the pool stops.
//
// Post, WaitForIdle and BusyCount may be called from any thread, Stop and
// the destructor from any thread but a pool thread. Stop refuses further
// tasks, drops the queued ones (destroyed on the calling thread) and
// returns once every running task has ended: no task outlives the pool, so
// what its owner lets go after Stop is no longer in use. A task that
// throws is logged and its thread goes on.
//
// Desktop() is the program's one pool, made on first use; the application
// object stops and destroys it as it goes (a later use makes a new one).
// Call Desktop() on the GUI thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // At most this many of the program's runs at once; more wait queued.
    static constexpr unsigned kDesktopThreads = 16;

    explicit WorkerPool(unsigned maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False, with task dropped, once the pool stops.
    bool Post(std::function<void()> task);
    void Stop();
    // True once no task is queued or running; waits at most ms.
    bool WaitForIdle(int ms);
    // Tasks queued or running.
    unsigned BusyCount() const;
    // Threads made so far.
    unsigned ThreadCount() const;

    static WorkerPool& Desktop();

private:
    void Loop();

    const unsigned maxThreads_;
    mutable std::mutex lock_;
    std::condition_variable wake_;  // a task queued, or the stop
    std::condition_variable idle_;  // a task ended
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    unsigned waiting_ = 0;  // threads waiting for a task
    unsigned running_ = 0;
    bool stopping_ = false;
};
