// The script library "http": blocking requests described by one table
// (method, url, input, timeout, username, password, allowRedirect, options,
// proxy), answered with true and {code, codeDescr, httpVersion, output,
// options}, or false when no complete response came. A request blocks the
// script's thread (and the runtime's lock) for the whole exchange, which a
// CallBound open on that thread cuts short.
#pragma once

#include <memory>
#include <mutex>

namespace utils {

class SyncHttpRequest;

namespace lua_http {

// What bounds the requests a script makes on one thread while a scope that
// names it is open: a deadline (monotonic ms, 0 none) that caps each
// request's time-out and fails requests started after it, and a Cancel, from
// any thread, that aborts the request in flight and fails every later one.
class CallBound {
public:
    void Cancel();
    bool IsCancelled() const;

private:
    friend class ScopedCallBound;
    friend struct RequestGuard;
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    SyncHttpRequest* active_ = nullptr;
};

// Opens a bound on the calling thread for the scope's lifetime; the scope
// in force before comes back when it closes.
class ScopedCallBound {
public:
    ScopedCallBound(const std::shared_ptr<CallBound>& bound, long long deadlineMs);
    ~ScopedCallBound();
    ScopedCallBound(const ScopedCallBound&) = delete;
    ScopedCallBound& operator=(const ScopedCallBound&) = delete;

private:
    std::shared_ptr<CallBound> prevBound_;
    long long prevDeadlineMs_;
};

// True when the calling thread's open bound has a deadline that has passed.
bool CallTimeIsUp();

// Declares the library in the registry (done once when the registry is made).
void RegisterHttpLib();

}  // namespace lua_http
}  // namespace utils
