#include "utils/thread_join.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>

namespace utils {

namespace {

// One thread that joins what is handed to it, made on the first hand-over.
// At exit it joins what is left and ends; a hand-over after that (from a
// later exit handler) makes it again. A child made by fork has none of the
// parent's threads: the joiner's is forgotten there, never joined.
class Joiner {
public:
    static Joiner& Get() {
        static Joiner* joiner = new Joiner;  // outlives every static that may hand a thread over
        return *joiner;
    }

    // Throws std::system_error when no joiner thread can be made.
    void Push(std::function<void()> join) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pid_ != ::getpid()) {
            thread_.release();  // none yet, or the parent's, which is not in a forked child
            running_ = false;
        }
        if (!running_) {
            // The previous joiner has left its loop: it only has to end.
            if (thread_ && thread_->joinable()) thread_->join();
            stopping_ = false;
            thread_.reset(new std::thread([this] { Loop(); }));
            pid_ = ::getpid();
            running_ = true;
            if (!atExitPending_) {
                std::atexit(&Joiner::AtExit);
                atExitPending_ = true;
            }
        }
        queue_.push_back(std::move(join));
        ++left_;
        cv_.notify_one();
    }

    std::size_t Left() {
        std::lock_guard<std::mutex> lock(mutex_);
        return left_;
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) break;
            std::function<void()> join = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            join();
            join = nullptr;
            lock.lock();
            --left_;
        }
        running_ = false;
    }

    static void AtExit() {
        Joiner& self = Get();
        if (self.pid_ != ::getpid()) return;  // a forked child's exit
        std::unique_ptr<std::thread> thread;
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            self.atExitPending_ = false;
            self.stopping_ = true;
            self.cv_.notify_all();
            thread.swap(self.thread_);
        }
        if (thread) thread->join();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t left_ = 0;
    std::unique_ptr<std::thread> thread_;
    std::atomic<pid_t> pid_{0};  // the process whose thread thread_ is
    bool running_ = false;
    bool stopping_ = false;
    bool atExitPending_ = false;
};

// Hands join to the joiner. With no joiner thread to be had, the thread
// ends by itself (detach): said, since its end is no longer waited for.
void HandOver(std::function<void()> join, const std::function<void()>& detach) {
    try {
        Joiner::Get().Push(std::move(join));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "utils::JoinThread: no joiner thread (%s): a thread that ended its owner is detached\n",
                     e.what());
        detach();
    }
}

}  // namespace

void JoinThread(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() != std::this_thread::get_id()) {
        thread.join();
        return;
    }
    auto held = std::make_shared<std::thread>(std::move(thread));
    HandOver([held] { held->join(); }, [held] { held->detach(); });
}

void JoinThread(pthread_t handle) {
    if (!pthread_equal(handle, pthread_self())) {
        pthread_join(handle, nullptr);
        return;
    }
    HandOver([handle] { pthread_join(handle, nullptr); }, [handle] { pthread_detach(handle); });
}

std::size_t ThreadsLeftToJoin() { return Joiner::Get().Left(); }

}  // namespace utils
