#include "camera_loops.h"

#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/context/detail/fcontext.hpp>
#include <utils/time.h>

#if defined(__SANITIZE_ADDRESS__)
#define RTSPFEED_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTSPFEED_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define RTSPFEED_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RTSPFEED_TSAN 1
#endif
#endif
#ifdef RTSPFEED_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef RTSPFEED_TSAN
#include <sanitizer/tsan_interface.h>
#endif

// The leak checker, where a sanitizer's runtime brings one, scans the stacks
// of suspended fibers too: it knows only the threads' own.
extern "C" {
__attribute__((weak)) void __lsan_register_root_region(const void* p, size_t size);
__attribute__((weak)) void __lsan_unregister_root_region(const void* p, size_t size);
}

namespace rtspfeed {
namespace loops {

namespace {

namespace fctx = boost::context::detail;

class Loop;
// A fiber runs on its loop's thread only, from its first turn to its end:
// what a thread keeps of its own stays right across a fiber's waits.
thread_local Task* helping = nullptr;  // the task this thread does a blocking call for
thread_local Task* current = nullptr;  // the task whose body runs on this thread, or its fiber, if any

// One end of a jump between a loop's own stack and a fiber's, as the
// sanitizers know it: AddressSanitizer checks stack accesses against the
// stack that runs and keeps each side's frames of returned calls apart;
// ThreadSanitizer keeps each side's history of its own.
struct Side {
    const void* bottom = nullptr;
    size_t size = 0;
    void* tsan = nullptr;
};

// Just before a jump to `to`. `keep` receives what AddressSanitizer holds of
// the side that leaves (returned calls' frames), for Arrived when it runs
// again; null when it never runs again.
inline void Leaving(void** keep, const Side& to) {
#ifdef RTSPFEED_ASAN
    __sanitizer_start_switch_fiber(keep, to.bottom, to.size);
#else
    (void)keep;
#endif
#ifdef RTSPFEED_TSAN
    __tsan_switch_to_fiber(to.tsan, 0);
#else
    (void)to;
#endif
}

// Just after a jump has landed: `kept` is what Leaving kept of this side
// (null on a fiber's first turn); `from`, if any, learns the stack left.
inline void Arrived(void* kept, Side* from) {
#ifdef RTSPFEED_ASAN
    __sanitizer_finish_switch_fiber(kept, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#else
    (void)kept;
    (void)from;
#endif
}

// Set once; waited for by a thread (blocks) or a fiber (suspends).
class Signal {
public:
    void Set();
    void Wait();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
    std::vector<std::shared_ptr<Task>> waiters_;
};

}  // namespace

class Task : public std::enable_shared_from_this<Task> {
public:
    std::function<void()> body;
    const std::shared_ptr<Signal> done = std::make_shared<Signal>();
    Loop* loop = nullptr;
    std::shared_ptr<Task> self;  // the loop's hold, until the body returns
    // The fiber's stack: a guard page, then kStack bytes; unmapped by the
    // loop once the fiber has left it for good.
    char* stack = nullptr;
    size_t mapped = 0;
    Side side;                      // the fiber's stack, to the sanitizers
    void* kept = nullptr;           // Leaving's, while the fiber waits
    fctx::fcontext_t fiber = nullptr;  // waiting: where the loop resumes it
    fctx::fcontext_t back = nullptr;   // running: where it gives its loop back its thread
    bool finished = false;
    bool queued = false;   // in the loop's run queue
    bool waiting = false;  // in Poll: readiness or its time ends it
    std::atomic<bool> woken{false};
    uint64_t waitSeq = 0;  // the time-out of the current Poll is the one with this number
    size_t spent = 0;      // bytes read this turn
    // A socket watched for the task (its loop owns it): what epoll said of
    // it since Poll last answered.
    struct Watch {
        Task* task;
        uint32_t bits;
        bool muted = false;  // see Mute: epoll reports nothing of it until Poll asks again
    };
    std::map<int, Watch*> watches;
};

namespace {

// A session's stack: what a thread of its own would have.
constexpr size_t kStack = 8 << 20;

void Entry(fctx::transfer_t from) noexcept;

// Maps `t`'s stack and makes its fiber, which starts at its loop's first
// turn for it; false when the system gives no stack.
bool MakeFiber(Task* t) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t mapped = kStack + page;
    void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (at == MAP_FAILED) return false;
    char* base = static_cast<char*>(at);
    if (::mprotect(base, page, PROT_NONE) != 0) {
        ::munmap(base, mapped);
        return false;
    }
    t->stack = base;
    t->mapped = mapped;
    t->side.bottom = base + page;
    t->side.size = kStack;
#ifdef RTSPFEED_ASAN
    // Fresh memory: nothing a stack once mapped here left marked applies.
    __asan_unpoison_memory_region(t->side.bottom, t->side.size);
#endif
    if (__lsan_register_root_region) __lsan_register_root_region(t->side.bottom, t->side.size);
#ifdef RTSPFEED_TSAN
    t->side.tsan = __tsan_create_fiber(0);
#endif
    t->fiber = fctx::make_fcontext(base + mapped, kStack, &Entry);
    return true;
}

// The loop's thread, once `t`'s fiber has left its stack for good.
void FreeFiber(Task* t) {
#ifdef RTSPFEED_TSAN
    __tsan_destroy_fiber(t->side.tsan);
    t->side.tsan = nullptr;
#endif
    if (__lsan_unregister_root_region) __lsan_unregister_root_region(t->side.bottom, t->side.size);
#ifdef RTSPFEED_ASAN
    // The frames it never returned from leave their guards marked.
    __asan_unpoison_memory_region(t->side.bottom, t->side.size);
#endif
    ::munmap(t->stack, t->mapped);
    t->stack = nullptr;
    t->fiber = nullptr;
}

class Loop {
public:
    explicit Loop(int index) {
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        if (!Ready() || ::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev) != 0) {
            ep_ = -1;
            return;
        }
        std::thread thread([this] { Run(); });
        const std::string name = "camera-loop" + std::to_string(index);
        ::pthread_setname_np(thread.native_handle(), name.c_str());
        thread.detach();
    }
    bool Ready() const { return ep_ >= 0 && wake_ >= 0; }

    // The loop's own stack, to the sanitizers: learnt by each fiber as its
    // loop hands it the thread.
    Side home;

    // From any thread: the task is to run (again) on this loop.
    void Post(std::shared_ptr<Task> t) {
        bool first = false;
        {
            std::lock_guard<std::mutex> l(m_);
            first = posted_.empty();
            posted_.push_back(std::move(t));
        }
        if (first) {
            const uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof(one));
        }
    }
    // The loop's thread: the task's turn comes again after the others'.
    void Queue(Task* t) {
        if (t->queued || t->finished) return;
        t->queued = true;
        runq_.push_back(t);
    }
    void Arm(Task* t, long long until) {
        timers_.push(Timer{until, t->waitSeq, t->shared_from_this()});
    }
    // Watches `fd` for `t` from now until Close or the task's end; null
    // when epoll cannot. A socket number has one watch on the loop: one left
    // by a socket closed without Close is the number's old socket's, which
    // the kernel has taken out of the set.
    Task::Watch* Watch(Task* t, int fd) {
        std::unique_ptr<Task::Watch>& slot = watched_[fd];
        if (slot && slot->task == t) {
            if (slot->muted && !SetEvents(slot.get(), fd, false)) return nullptr;
            return slot.get();
        }
        if (slot) slot->task->watches.erase(fd);
        slot.reset(new Task::Watch{t, 0});
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.ptr = slot.get();
        if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0 &&
            (errno != EEXIST || ::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev) != 0)) {
            watched_.erase(fd);
            return nullptr;
        }
        t->watches[fd] = slot.get();
        return slot.get();
    }
    // `t`'s watch of `fd`, as Watch made it, stops reporting readiness to
    // read or write (errors and hang-ups still come) until Poll asks for
    // it again; epoll then reports what the socket holds by that time.
    void Mute(Task* t, int fd) {
        auto it = watched_.find(fd);
        if (it == watched_.end() || it->second->task != t || it->second->muted) return;
        (void)SetEvents(it->second.get(), fd, true);
    }
    void Forget(Task* t, int fd) {
        auto it = watched_.find(fd);
        if (it == watched_.end() || it->second->task != t) return;
        ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
        t->watches.erase(fd);
        watched_.erase(it);
    }

private:
    bool SetEvents(Task::Watch* w, int fd, bool muted) {
        epoll_event ev{};
        ev.events = (muted ? 0 : EPOLLIN | EPOLLOUT) | EPOLLET;
        ev.data.ptr = w;
        if (::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev) != 0) return false;
        w->muted = muted;
        return true;
    }
    struct Timer {
        long long until;
        uint64_t seq;
        std::shared_ptr<Task> task;
        bool operator<(const Timer& o) const { return until > o.until; }  // the earliest on top
    };
    static bool Live(const Timer& t) { return t.seq == t.task->waitSeq && t.task->waiting; }

    void Run() {
#ifdef RTSPFEED_TSAN
        home.tsan = __tsan_get_current_fiber();
#endif
        constexpr int kEvents = 256;
        epoll_event events[kEvents];
        for (;;) {
            // Only a wait still on wakes the loop at its time: each Poll
            // leaves one behind.
            while (!timers_.empty() && !Live(timers_.top())) timers_.pop();
            int timeout = -1;
            if (!runq_.empty()) {
                timeout = 0;
            } else if (!timers_.empty()) {
                const long long left = timers_.top().until - utils::GetMonotonicTimeInMs();
                timeout = int(std::max(0LL, std::min<long long>(left, INT_MAX)));
            }
            const int n = ::epoll_wait(ep_, events, kEvents, timeout);
            for (int i = 0; i < n; ++i) {
                if (!events[i].data.ptr) {
                    uint64_t count = 0;
                    (void)!::read(wake_, &count, sizeof(count));
                    std::vector<std::shared_ptr<Task>> posted;
                    {
                        std::lock_guard<std::mutex> l(m_);
                        posted.swap(posted_);
                    }
                    for (const std::shared_ptr<Task>& t : posted) Queue(t.get());
                    continue;
                }
                Task::Watch* w = static_cast<Task::Watch*>(events[i].data.ptr);
                w->bits |= events[i].events;
                if (w->task->waiting) Queue(w->task);
            }
            const long long now = utils::GetMonotonicTimeInMs();
            while (!timers_.empty() && timers_.top().until <= now) {
                const Timer& top = timers_.top();
                if (Live(top)) Queue(top.task.get());
                timers_.pop();
            }
            // One turn for each task queued before this one began: a task
            // that queues itself again waits for the next.
            for (size_t k = runq_.size(); k > 0 && !runq_.empty(); --k) {
                Task* t = runq_.front();
                runq_.pop_front();
                t->queued = false;
                Resume(t);
            }
        }
    }

    void Resume(Task* t) {
        if (t->finished) return;
        current = t;
        t->spent = 0;
        Leaving(&kept_, t->side);
        const fctx::transfer_t from = fctx::jump_fcontext(t->fiber, t);
        Arrived(kept_, nullptr);
        current = nullptr;
        t->fiber = from.fctx;
        if (!t->finished) return;
        FreeFiber(t);
        // Sockets it left open are no longer watched: their events would
        // name a task that is gone.
        while (!t->watches.empty()) {
            const int fd = t->watches.begin()->first;
            Forget(t, fd);
            t->watches.erase(fd);
        }
        t->body = nullptr;
        std::shared_ptr<Task> self = std::move(t->self);
        self->done->Set();
    }

    int ep_ = -1, wake_ = -1;
    void* kept_ = nullptr;  // Leaving's of the loop's own stack, during a fiber's turn
    std::mutex m_;
    std::vector<std::shared_ptr<Task>> posted_;
    std::deque<Task*> runq_;
    std::unordered_map<int, std::unique_ptr<Task::Watch>> watched_;  // by socket number
    std::priority_queue<Timer> timers_;
};

// One loop a core the process may run on, four at most; null when the
// kernel gives none (sessions then get threads).
const std::vector<Loop*>& Loops() {
    static const std::vector<Loop*>* loops = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        int cores = ::sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
        cores = std::max(1, std::min(cores, 4));
        auto* made = new std::vector<Loop*>;
        for (int i = 0; i < cores; ++i) {
            Loop* loop = new Loop(i);
            if (!loop->Ready()) return made;  // (leaked with its thread: the process keeps its loops)
            made->push_back(loop);
        }
        return made;
    }();
    return *loops;
}

// Where a fiber starts, on its own stack, at its loop's first turn for it.
void Entry(fctx::transfer_t from) noexcept {
    Task* t = static_cast<Task*>(from.data);
    t->back = from.fctx;
    Arrived(nullptr, &t->loop->home);
    t->body();
    t->finished = true;
    Leaving(nullptr, t->loop->home);
    fctx::jump_fcontext(t->back, nullptr);
    // Not reached: the loop frees this stack.
}

// Gives the loop back its thread until the loop resumes the fiber.
void Suspend(Task* t) {
    Leaving(&t->kept, t->loop->home);
    const fctx::transfer_t from = fctx::jump_fcontext(t->back, nullptr);
    Arrived(t->kept, &t->loop->home);
    t->back = from.fctx;
}

}  // namespace

namespace {

void Signal::Set() {
    std::vector<std::shared_ptr<Task>> waiters;
    {
        std::lock_guard<std::mutex> l(m_);
        set_ = true;
        waiters.swap(waiters_);
    }
    cv_.notify_all();
    for (std::shared_ptr<Task>& t : waiters) t->loop->Post(std::move(t));
}

void Signal::Wait() {
    if (OnLoop()) {
        Task* t = current;
        for (;;) {
            {
                std::lock_guard<std::mutex> l(m_);
                if (set_) return;
                waiters_.push_back(t->shared_from_this());
            }
            Suspend(t);
        }
    }
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return set_; });
}

}  // namespace

void Start(std::shared_ptr<Task>* handle, std::function<void()> body) {
    auto t = std::make_shared<Task>();
    t->body = std::move(body);
    *handle = t;
    static std::atomic<unsigned> next{0};
    const std::vector<Loop*>& loops = Loops();
    // Without a stack for its fiber, a session gets a thread of its own.
    if (!loops.empty() && MakeFiber(t.get())) {
        t->loop = loops[next++ % loops.size()];
        t->self = t;
        t->loop->Post(t);
        return;
    }
    std::thread([t] {
        current = t.get();
        t->body();
        t->body = nullptr;
        current = nullptr;
        t->done->Set();
    }).detach();
}

bool Within(const std::shared_ptr<Task>& task) { return current == task.get() || helping == task.get(); }

void Wake(const std::shared_ptr<Task>& task) {
    if (!task->loop) return;
    task->woken = true;
    task->loop->Post(task);
}

void Join(const std::shared_ptr<Task>& task) { task->done->Wait(); }

bool OnLoop() {
    return current && current->loop;
}

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    Task* t = current;
    if (!t || !t->loop) return ::poll(fds, count, timeoutMs);
    // A camera's sockets (its connection, and each medium's pair over UDP)
    // fit in `few`: a wait allocates nothing.
    constexpr nfds_t kFew = 8;
    Task::Watch* few[kFew] = {};
    std::vector<Task::Watch*> many(count > kFew ? count : 0);
    Task::Watch** watched = count > kFew ? many.data() : few;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd < 0) continue;
        watched[i] = t->loop->Watch(t, fds[i].fd);
        if (!watched[i]) return ::poll(fds, count, timeoutMs);  // epoll does not take it: the plain wait
    }
    const long long until = timeoutMs < 0 ? -1 : utils::GetMonotonicTimeInMs() + timeoutMs;
    ++t->waitSeq;
    bool armed = false;
    int ready = 0;
    for (;;) {
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
            if (!watched[i]) continue;
            const uint32_t got = watched[i]->bits & (uint32_t(fds[i].events) | EPOLLERR | EPOLLHUP);
            if (!got) continue;
            fds[i].revents = short(got);
            // Edge-triggered: what is answered now is looked at again only
            // after the next edge; an error or hang-up stays.
            watched[i]->bits &= ~(got & (EPOLLIN | EPOLLOUT));
            ++ready;
        }
        if (ready || timeoutMs == 0 || t->woken.exchange(false)) break;
        if (until >= 0 && utils::GetMonotonicTimeInMs() >= until) break;
        if (until >= 0 && !armed) t->loop->Arm(t, until);
        armed = true;
        t->waiting = true;
        Suspend(t);
        t->waiting = false;
    }
    ++t->waitSeq;  // its time-out, if still due, is stale
    return ready;
}

void Mute(int fd) {
    if (OnLoop() && fd >= 0) current->loop->Mute(current, fd);
}

void Close(int fd) {
    if (fd < 0) return;
    if (OnLoop()) current->loop->Forget(current, fd);
    ::close(fd);
}

void Spent(size_t bytes) {
    if (!OnLoop()) return;
    Task* t = current;
    t->spent += bytes;
    if (t->spent < kTurnBytes) return;
    t->loop->Queue(t);
    Suspend(t);
}

void Blocking(const std::function<void()>& work) {
    if (!OnLoop()) {
        work();
        return;
    }
    auto done = std::make_shared<Signal>();
    // The work is the task's own (Within), on no loop.
    std::shared_ptr<Task> own = current->shared_from_this();
    std::thread([&work, done, own] {
        helping = own.get();
        work();
        helping = nullptr;
        done->Set();
    }).detach();
    done->Wait();
}

}  // namespace loops
}  // namespace rtspfeed
