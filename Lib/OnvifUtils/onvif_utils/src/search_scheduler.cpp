#include "onvif_utils/search_scheduler.h"

#include <algorithm>

#include <boost/bind/bind.hpp>

#include <utils/logging.h>
#include <utils/time.h>

namespace onvif_utils {
namespace search {

void CancellableToken::Cancel() {
    connection.Cancel();
    event.Set();
}

// ---- ParallelScheduler -----------------------------------------------------

ParallelScheduler::~ParallelScheduler() { Stop(); }

void ParallelScheduler::Run(Task task) {
    if (task.empty()) return;
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    threads.push_back(utils::InvokeAsyncTask(boost::bind(&ParallelScheduler::InnerLoop, this, task)));
}

void ParallelScheduler::InnerLoop(Task task) {
    while (!token.IsCancelled()) {
        unsigned int pause = 0;
        try {
            pause = task();
        } catch (...) {
            UTILS_LOG_ERROR("ParallelScheduler") << "LoopFunction throws exception";
            return;
        }
        if (pause != 0 && !token.IsCancelled()) token.event.WaitFor(static_cast<long long>(pause));
    }
}

void ParallelScheduler::Stop() {
    token.Cancel();
    std::vector<boost::shared_ptr<utils::AsyncTaskResult>> moved;
    {
        utils::LockGuard<utils::ThreadMutex> lock(mutex);
        moved.swap(threads);
    }
    for (auto& t : moved) t->Wait();
}

// ---- RoundRobinScheduler ---------------------------------------------------

RoundRobinScheduler::~RoundRobinScheduler() { Stop(); }

void RoundRobinScheduler::Run(Task task) {
    if (task.empty() || token.IsCancelled()) return;
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    TaskHolder holder;
    holder.task = task;
    tasks.push_back(holder);
    if (workerRunning) return;
    if (worker) worker->Wait();
    workerRunning = true;
    worker = utils::InvokeAsyncTask(boost::bind(&RoundRobinScheduler::InnerLoop, this));
}

namespace {

// The task due first; of equal times the lowest index.
template <class List>
size_t Earliest(const List& tasks) {
    size_t i = 0;
    for (size_t k = 1; k < tasks.size(); ++k)
        if (tasks[k].nextRunMs < tasks[i].nextRunMs) i = k;
    return i;
}

}  // namespace

void RoundRobinScheduler::InnerLoop() {
    for (;;) {
        Task task;
        size_t i = 0;
        {
            utils::LockGuard<utils::ThreadMutex> lock(mutex);
            if (token.IsCancelled() || tasks.empty()) {
                workerRunning = false;
                return;
            }
            // A task added during the pause (next run 0) comes first.
            i = Earliest(tasks);
            task = tasks[i].task;
        }
        bool failed = false;
        unsigned int delay = 0;
        try {
            delay = task();
        } catch (...) {
            failed = true;
        }
        long long pause = 0;
        {
            utils::LockGuard<utils::ThreadMutex> lock(mutex);
            if (failed) tasks.erase(tasks.begin() + static_cast<long>(i));
            else tasks[i].nextRunMs = utils::GetMonotonicTimeInMs() + static_cast<long long>(delay);
            if (token.IsCancelled() || tasks.empty()) {
                workerRunning = false;
                return;
            }
            i = Earliest(tasks);
            pause = std::max<long long>(tasks[i].nextRunMs - utils::GetMonotonicTimeInMs(), 0);
            if (pause <= kMinPauseMs) pause = kMinPauseMs;
        }
        // The pause holds no lock of the scheduler: Run adds tasks meanwhile,
        // and Stop ends it at once through the token's event.
        if (!token.IsCancelled()) token.event.WaitFor(pause);
    }
}

void RoundRobinScheduler::Stop() {
    token.Cancel();
    boost::shared_ptr<utils::AsyncTaskResult> w;
    {
        utils::LockGuard<utils::ThreadMutex> lock(mutex);
        w.swap(worker);
    }
    if (w) w->Wait();
    utils::LockGuard<utils::ThreadMutex> lock(mutex);
    tasks.clear();
}

}  // namespace search
}  // namespace onvif_utils
