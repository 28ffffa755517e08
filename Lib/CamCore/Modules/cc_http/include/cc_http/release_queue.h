// A thread that destroys handlers in the order they are queued, so that a
// destructor that waits for its own work never runs on the I/O thread or on
// the thread whose work it waits for.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace http_backend {

class Handler;

class ReleaseQueue {
public:
    ReleaseQueue();
    // Ends the thread; handlers still queued are dropped with it.
    ~ReleaseQueue();
    ReleaseQueue(const ReleaseQueue&) = delete;
    ReleaseQueue& operator=(const ReleaseQueue&) = delete;

    void Push(std::shared_ptr<Handler> handler);

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::shared_ptr<Handler>> queue;
        bool stopping = false;
    };
    static void Loop(const std::shared_ptr<State>& state);

    // Shared with the thread: the queue may be destroyed by a handler that
    // its own thread releases.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// Drops *ref. When it is the last reference, the object is destroyed on the
// release thread of queue, or, with no queue left (its listener has gone),
// on the thread of a process-wide queue that JoinLateReleases ends.
void ReleaseLast(std::shared_ptr<Handler> ref, const std::weak_ptr<ReleaseQueue>& queue);
// Destroys the handlers released with no queue left and joins the thread
// that destroys them; a later release makes that thread again. Not from a
// handler's destructor.
void JoinLateReleases();

}  // namespace http_backend
