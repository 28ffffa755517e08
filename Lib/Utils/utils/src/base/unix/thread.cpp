#include "utils/thread.h"

#include <cerrno>
#include <memory>
#include <string>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "utils/error.h"
#include "utils/thread_join.h"

namespace utils {

struct Thread::Private {
    pthread_t handle{};
    bool finished = false;
};

namespace {

void* ThreadEntry(void* arg) {
    std::unique_ptr<boost::function<void()>> body(static_cast<boost::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

Thread::Thread(const boost::function<void()>& body) {
    std::unique_ptr<Private> d(new Private);
    std::unique_ptr<boost::function<void()>> copy(new boost::function<void()>(body));
    int rc = pthread_create(&d->handle, nullptr, &ThreadEntry, copy.get());
    if (rc != 0) throw ResourceError("create thread error" + std::to_string(rc));
    copy.release();  // the thread owns it now
    d_ = d.release();
}

Thread::~Thread() {
    if (!d_->finished) pthread_detach(d_->handle);
    delete d_;
}

void Thread::Join() {
    if (d_->finished) return;
    d_->finished = true;
    JoinThread(d_->handle);  // handed to the joiner when its owner went on the thread itself
}

void Thread::Detach() {
    if (d_->finished) return;
    pthread_detach(d_->handle);
    d_->finished = true;
}

bool Thread::IsDetached() const { return d_->finished; }

int GetThisThreadId() { return static_cast<int>(gettid()); }

void SetThisThreadName(const std::string&) {}

void Sleep(unsigned ms) {
    timespec req{};
    req.tv_sec = ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // namespace utils
