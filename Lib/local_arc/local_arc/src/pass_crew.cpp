#include "local_arc/pass_crew.h"

#include <system_error>

#include <utils/thread_join.h>
#include <video_archive/logging.h>

namespace local_arc {

PassCrew::~PassCrew() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) utils::JoinThread(t);
}

std::size_t PassCrew::Helpers() {
    std::lock_guard<std::mutex> l(lock_);
    return threads_.size();
}

void PassCrew::RunTogether(std::size_t helpers, const std::function<void()>& work) {
    if (helpers > 0) {
        std::lock_guard<std::mutex> l(lock_);
        work_ = &work;
        wanted_ = helpers;
        claimed_ = finished_ = 0;
        helperError_ = nullptr;
        try {
            while (threads_.size() < helpers) threads_.emplace_back([this] { Help(); });
        } catch (const std::system_error& e) {
            ORV_LOG_WARNING(archive) << "<local_arc> FragmentFlusher: a pass runs on " << threads_.size() + 1
                                     << " threads, no more could be made: " << e.what();
        }
    }
    wake_.notify_all();
    std::exception_ptr error;
    try {
        work();
    } catch (...) {
        error = std::current_exception();
    }
    if (helpers > 0) {
        // The work is done once the calling thread's run has returned; a
        // helper that has not taken it up by now finds nothing left, and
        // waits. Those that took it up still use it: they end first, also
        // when this thread's run threw.
        std::unique_lock<std::mutex> l(lock_);
        wanted_ = claimed_;
        done_.wait(l, [this] { return finished_ == claimed_; });
        work_ = nullptr;
        if (!error) error = helperError_;
        helperError_ = nullptr;
    }
    if (error) std::rethrow_exception(error);
}

void PassCrew::Help() {
    std::unique_lock<std::mutex> l(lock_);
    for (;;) {
        wake_.wait(l, [this] { return stop_ || (work_ && claimed_ < wanted_); });
        if (stop_) return;
        ++claimed_;
        const std::function<void()>* work = work_;
        l.unlock();
        std::exception_ptr error;
        try {
            (*work)();
        } catch (...) {
            error = std::current_exception();
        }
        l.lock();
        if (error && !helperError_) helperError_ = error;
        ++finished_;
        done_.notify_all();
    }
}

}  // namespace local_arc
