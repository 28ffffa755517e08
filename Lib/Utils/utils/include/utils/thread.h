// A joinable thread and thread utilities. The thread runs from construction;
// Join, Detach and IsDetached may be called from any thread but are meant for
// one owner. An exception that leaves the body ends the process, so bodies
// that may throw catch their own exceptions.
#pragma once

#include <string>

#include <boost/function.hpp>

namespace utils {

class Thread {
public:
    // Starts a thread running a copy of body; throws utils::ResourceError
    // ("create thread error<code>") when no thread can be made.
    explicit Thread(const boost::function<void()>& body);
    // Detaches a thread that was neither joined nor detached: it runs to its end.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits for the end unless already joined or detached. On the thread
    // itself (its owner went there) it returns at once and the thread is
    // joined once it has ended (utils/thread_join.h).
    void Join();
    void Detach();
    // True once joined or detached.
    bool IsDetached() const;

private:
    struct Private;
    Private* d_;
};

// Kernel id of the calling thread (gettid).
int GetThisThreadId();
// Does nothing on this platform.
void SetThisThreadName(const std::string& name);
// Sleeps ms milliseconds, resuming after signals.
void Sleep(unsigned ms);

}  // namespace utils
