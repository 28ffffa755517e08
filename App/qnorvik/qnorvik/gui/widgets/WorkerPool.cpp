#include "widgets/WorkerPool.h"

#include <chrono>
#include <exception>
#include <system_error>

#include <QCoreApplication>

#include "startup/Log.h"
#include "utils/thread_join.h"

WorkerPool::WorkerPool(unsigned maxThreads) : maxThreads_(maxThreads > 0 ? maxThreads : 1) {}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> task) {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopping_) {
        guard.unlock();
        return false;
    }
    queue_.push_back(std::move(task));
    if (waiting_ >= queue_.size() || threads_.size() >= maxThreads_) {
        wake_.notify_one();
        return true;
    }
    try {
        threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error& e) {
        QNORVIK_LOG(Error) << "WorkerPool::Post: no thread could be made: " << e.what();
        if (threads_.empty()) {
            std::function<void()> dropped = std::move(queue_.back());
            queue_.pop_back();
            guard.unlock();
            return false;
        }
        // The task waits for one of the threads there are.
    }
    return true;
}

void WorkerPool::Loop() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        ++waiting_;
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        --waiting_;
        if (stopping_) return;
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        guard.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            QNORVIK_LOG(Error) << "WorkerPool: a background task failed: " << e.what();
        } catch (...) {
            QNORVIK_LOG(Error) << "WorkerPool: a background task failed with an unknown exception";
        }
        // What the task holds goes before it counts as ended.
        task = nullptr;
        guard.lock();
        --running_;
        idle_.notify_all();
    }
}

void WorkerPool::Stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
        wake_.notify_all();
        idle_.notify_all();
    }
    dropped.clear();
    for (std::thread& t : threads) utils::JoinThread(t);
}

bool WorkerPool::WaitForIdle(int ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return idle_.wait_for(guard, std::chrono::milliseconds(ms > 0 ? ms : 0),
                          [this] { return queue_.empty() && running_ == 0; });
}

unsigned WorkerPool::BusyCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<unsigned>(queue_.size()) + running_;
}

unsigned WorkerPool::ThreadCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<unsigned>(threads_.size());
}

namespace {

WorkerPool* g_desktop = nullptr;  // GUI thread only
bool g_stopsWithApplication = false;

void StopDesktopPool() {
    WorkerPool* pool = g_desktop;
    g_desktop = nullptr;
    g_stopsWithApplication = false;
    delete pool;
}

}  // namespace

WorkerPool& WorkerPool::Desktop() {
    if (!g_desktop) g_desktop = new WorkerPool(kDesktopThreads);
    if (!g_stopsWithApplication && QCoreApplication::instance()) {
        qAddPostRoutine(&StopDesktopPool);
        g_stopsWithApplication = true;
    }
    return *g_desktop;
}
