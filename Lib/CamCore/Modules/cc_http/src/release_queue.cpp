#include "cc_http/release_queue.h"

#include <chrono>

#include "cc_http/session.h"
#include "log.h"
#include "utils/thread_join.h"

namespace http_backend {

ReleaseQueue::ReleaseQueue() : state_(std::make_shared<State>()) {
    std::shared_ptr<State> s = state_;
    thread_ = std::thread([s] { Loop(s); });
}

ReleaseQueue::~ReleaseQueue() {
    std::deque<std::shared_ptr<Handler>> dropped;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
        state_->cv.notify_all();
    }
    // Destroyed by a handler that its own thread releases: the thread holds
    // the state, and is joined once it has ended.
    utils::JoinThread(thread_);
}

namespace {
// Handlers released within this time are destroyed together: one wake of
// the release thread per batch instead of one per request.
const auto kBatchWindow = std::chrono::milliseconds(5);
const std::size_t kBatchSize = 256;
}  // namespace

void ReleaseQueue::Push(std::shared_ptr<Handler> handler) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->queue.push_back(std::move(handler));
    const std::size_t n = state_->queue.size();
    if (n == 1 || n == kBatchSize) state_->cv.notify_one();
}

void ReleaseQueue::Loop(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->stopping) {
        if (state->queue.empty()) {
            state->cv.wait(lock);
            continue;
        }
        state->cv.wait_for(lock, kBatchWindow,
                           [&state] { return state->stopping || state->queue.size() >= kBatchSize; });
        if (state->stopping) break;
        std::deque<std::shared_ptr<Handler>> batch;
        batch.swap(state->queue);
        lock.unlock();
        // In the order they were released.
        for (std::shared_ptr<Handler>& h : batch) {
            const long owners = h.use_count();
            if (owners > 1)
                HB_LOG(Error, "listener", "LoopProc")
                    << "A closed HTTP connection is still held in " << owners << " places";
            h.reset();
        }
        batch.clear();
        lock.lock();
    }
}

namespace {

// The queue of the handlers whose listener has gone: made on first use,
// ended (its thread joined) by JoinLateReleases.
std::mutex lateLock;
std::shared_ptr<ReleaseQueue> lateQueue;

}  // namespace

void ReleaseLast(std::shared_ptr<Handler> ref, const std::weak_ptr<ReleaseQueue>& queue) {
    if (!ref || ref.use_count() > 1) return;
    std::shared_ptr<ReleaseQueue> q = queue.lock();
    if (!q) {
        std::lock_guard<std::mutex> lock(lateLock);
        if (!lateQueue) lateQueue = std::make_shared<ReleaseQueue>();
        q = lateQueue;
    }
    q->Push(std::move(ref));
}

void JoinLateReleases() {
    // A handler destroyed meanwhile may release another one, which makes the
    // queue again: until none is left.
    for (;;) {
        std::shared_ptr<ReleaseQueue> q;
        {
            std::lock_guard<std::mutex> lock(lateLock);
            q.swap(lateQueue);
        }
        if (!q) return;
        q.reset();
    }
}

}  // namespace http_backend
