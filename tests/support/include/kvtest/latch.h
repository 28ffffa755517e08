// A one-way gate for tests: threads block in Wait until some thread opens it.
// Every call may come from any thread; once open it stays open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvtest {

// Opened once; Wait returns when open or after the limit (false then).
class Latch {
public:
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [this] { return open_; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> l(m_);
        return open_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace kvtest
