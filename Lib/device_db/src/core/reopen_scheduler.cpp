#include "device_db/reopen_scheduler.h"

#include <netdb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "device_db/logger.h"
#include "utils/thread_join.h"

namespace device_db {
namespace media {

namespace {

using Clock = std::chrono::steady_clock;

// How often a host name that is being looked up is asked after.
const int kResolvePollMs = 20;
// A reply this long without a line end still counts as an answer.
const size_t kReplyLineMost = 1024;

std::string ErrorWords(int error) {
    if (error == ETIMEDOUT) return "connection timed out";
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = char(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

// Whether a connect under way has ended, one way or the other.
bool Settled(int fd) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLOUT;
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

struct Address {
    sockaddr_storage storage;
    socklen_t length;
    int family;
};

std::vector<Address> AddressesOf(const addrinfo* list) {
    std::vector<Address> out;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address address;
        std::memset(&address.storage, 0, sizeof address.storage);
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        address.family = a->ai_family;
        out.push_back(address);
    }
    return out;
}

// A host name being looked up without blocking, on a thread of its own: the
// request must stay where it is until the lookup has ended, also after the
// look it served is gone. Not getaddrinfo_a: glibc starts its helper threads
// inside itself, where the thread sanitizer does not see them begin, and
// their first allocation crashed there.
struct Resolve {
    Resolve(const std::string& h, const std::string& p) : host(h), port(p) {
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
    }
    ~Resolve() {
        Wait();
        if (result) freeaddrinfo(result);
    }
    bool Start() {
        try {
            thread = std::thread([this] {
                addrinfo* out = nullptr;
                error = getaddrinfo(host.c_str(), port.c_str(), &hints, &out);
                result = out;
                done.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    bool Done() const { return done.load(std::memory_order_acquire); }
    // True when the lookup has ended (and this may go); one that runs cannot
    // be stopped.
    bool Cancel() const { return Done(); }
    void Wait() {
        utils::JoinThread(thread);
    }
    // Once Done.
    int Error() const { return error; }
    const addrinfo* Result() const { return result; }

    std::string host;
    std::string port;
    addrinfo hints;
    std::thread thread;
    std::atomic<bool> done{false};
    int error = 0;
    addrinfo* result = nullptr;
};

// The looks of one kind that wait for a slot, by address in turn: each
// address's looks in the order they came due, and the addresses round in the
// order their first look came. Looks cancelled while they wait are dropped
// as the turn meets them.
struct WaitingLooks {
    std::deque<std::string> hosts;  // each with looks in byHost
    std::unordered_map<std::string, std::deque<uint64_t>> byHost;
    void Push(const std::string& host, uint64_t id) {
        std::deque<uint64_t>& q = byHost[host];
        if (q.empty()) hosts.push_back(host);
        q.push_back(id);
    }
};

}  // namespace

struct ReopenScheduler::Private {
    enum State { kTimer, kWaiting, kResolving, kConnecting, kGreeting, kReady };
    struct Entry {
        Clock::time_point due;
        State state = kTimer;
        bool look = false;
        bool silent = false;  // the camera left its last look unanswered
        bool holdsSlot = false;
        bool watching = false;  // its slot is a watch slot
        Look what;
        Clock::time_point later;  // a look that may watch: when it is due otherwise
        Task task;
        LookDone done;
        LookResult result;
        int fd = -1;
        uint32_t events = 0;  // what the descriptor is waited for
        size_t sent = 0;      // of the hello
        size_t replied = 0;   // bytes of reply so far
        Clock::time_point deadline;
        std::unique_ptr<Resolve> resolve;
        std::vector<Address> addresses;
        size_t nextAddress = 0;
    };

    Private(int s, int silent, int host, int watch)
        : slots(std::max(s, 1)),
          silentSlots(std::max(std::min(silent, slots), 1)),
          hostSlots(std::max(host, 1)),
          watchSlots(std::max(std::min(watch, slots), 0)) {}

    void Loop();
    void StartWorker();
    void Wake() {
        // The scheduler's own thread looks again before it waits.
        if (std::this_thread::get_id() == workerId.load()) return;
        const uint64_t one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
            DEVDB_LOG(Error, "reopen") << "Wake: cannot wake the scheduler: " << std::strerror(errno);
    }
    Id Add(Entry entry);
    void Dispatch(Clock::time_point now);
    // Takes the next look of `from` whose address has a connect to spare;
    // 0 when there is none.
    Id TakeWaiting(WaitingLooks& from);
    void TakeSlot(Entry& e, bool watch);
    // A look that came due: it watches, waits for a slot, or comes later.
    void Due(Id id, Entry& e, Clock::time_point now);
    void Begin(Id id, Entry& e);
    void Connect(Id id, Entry& e);
    void Connected(Id id, Entry& e);
    // Says hello and reads the reply, as far as the socket lets it now.
    void Converse(Id id, Entry& e);
    // False when the descriptor cannot be waited for so.
    bool WaitFor(Id id, Entry& e, uint32_t events) {
        if (e.events == events) return true;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        e.events = events;
        return ::epoll_ctl(epollFd, EPOLL_CTL_MOD, e.fd, &ev) == 0;
    }
    void PollResolves();
    void Finish(Id id, Entry& e, LookResult::Kind kind, const std::string& words, int fd = -1);
    // Everything an entry holds in the scheduler but its callbacks: its
    // place in the queues, its descriptor, its lookup, its slot.
    void Detach(Id id, Entry& e);
    void CloseFd(Entry& e) {
        if (e.fd < 0) return;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, e.fd, nullptr);
        ::close(e.fd);
        e.fd = -1;
    }
    void ReleaseSlot(Entry& e) {
        if (!e.holdsSlot) return;
        e.holdsSlot = false;
        --used;
        if (e.watching)
            --watchUsed;
        else if (e.silent)
            --silentUsed;
        e.watching = false;
        auto it = hostUsed.find(e.what.host);
        if (it != hostUsed.end() && --it->second <= 0) hostUsed.erase(it);
    }
    static void Drop(std::multimap<Clock::time_point, Id>& in, Clock::time_point at, Id id) {
        auto range = in.equal_range(at);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id) {
                in.erase(it);
                return;
            }
    }
    static void Drop(std::deque<Id>& in, Id id) {
        auto it = std::find(in.begin(), in.end(), id);
        if (it != in.end()) in.erase(it);
    }
    void ReapOrphans() {
        orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                                     [](const std::unique_ptr<Resolve>& r) { return r->Done(); }),
                      orphans.end());
    }

    const int slots;
    const int silentSlots;
    const int hostSlots;
    const int watchSlots;
    mutable std::mutex lock;
    std::condition_variable ran;  // a callback has returned
    std::unordered_map<Id, Entry> entries;
    std::multimap<Clock::time_point, Id> timers;     // kTimer
    WaitingLooks fresh;                              // kWaiting, answered last time or new
    WaitingLooks known;                              // kWaiting, unanswered last time, answered before
    WaitingLooks silent;                             // kWaiting, never answered
    std::unordered_map<std::string, int> hostUsed;   // the slots each address holds
    std::multimap<Clock::time_point, Id> deadlines;  // kResolving, kConnecting, kGreeting
    std::set<Id> resolving;
    std::deque<Id> ready;  // callbacks to run, in order
    std::vector<std::unique_ptr<Resolve>> orphans;
    int used = 0;
    int silentUsed = 0;
    int watchUsed = 0;
    Id next = 1;
    Id running = 0;
    int cancelsWaiting = 0;
    bool stopping = false;
    int epollFd = -1;
    int wakeFd = -1;
    std::thread worker;
    std::atomic<std::thread::id> workerId{};
};

void ReopenScheduler::Private::StartWorker() {
    if (worker.joinable()) return;
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd < 0 || wakeFd < 0)
        throw std::runtime_error(std::string("ReopenScheduler: cannot make its wait: ") + std::strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev) != 0)
        throw std::runtime_error(std::string("ReopenScheduler: cannot make its wait: ") + std::strerror(errno));
    worker = std::thread([this] { Loop(); });
    workerId = worker.get_id();
}

ReopenScheduler::Id ReopenScheduler::Private::Add(Entry entry) {
    StartWorker();
    const Id id = next++;
    timers.emplace(entry.due, id);
    entries.emplace(id, std::move(entry));
    return id;
}

ReopenScheduler::Id ReopenScheduler::Private::TakeWaiting(WaitingLooks& from) {
    // One round of the addresses at most: each may be at its share.
    for (size_t passed = 0; !from.hosts.empty() && passed < from.hosts.size();) {
        const std::string host = std::move(from.hosts.front());
        from.hosts.pop_front();
        auto q = from.byHost.find(host);
        while (!q->second.empty()) {
            auto e = entries.find(q->second.front());
            if (e != entries.end() && e->second.state == kWaiting) break;
            q->second.pop_front();  // cancelled meanwhile
        }
        if (q->second.empty()) {
            from.byHost.erase(q);
            continue;
        }
        auto used = hostUsed.find(host);
        if (used != hostUsed.end() && used->second >= hostSlots) {
            from.hosts.push_back(host);
            ++passed;
            continue;
        }
        const Id id = q->second.front();
        q->second.pop_front();
        if (q->second.empty())
            from.byHost.erase(q);
        else
            from.hosts.push_back(host);
        return id;
    }
    return 0;
}

void ReopenScheduler::Private::TakeSlot(Entry& e, bool watch) {
    e.holdsSlot = true;
    e.watching = watch;
    ++used;
    if (watch)
        ++watchUsed;
    else if (e.silent)
        ++silentUsed;
    ++hostUsed[e.what.host];
}

void ReopenScheduler::Private::Due(Id id, Entry& e, Clock::time_point now) {
    if (e.later > now) {
        // A look that may watch: at once when a watch slot is free, else in
        // its turn when it comes due.
        auto host = hostUsed.find(e.what.host);
        if (used < slots && watchUsed < watchSlots && (host == hostUsed.end() || host->second < hostSlots)) {
            TakeSlot(e, true);
            e.deadline = e.later + std::chrono::milliseconds(ConnectTimeMs(e.what.unanswered));
            Begin(id, e);
            return;
        }
        e.due = e.later;
        timers.emplace(e.due, id);
        return;
    }
    e.state = kWaiting;
    (!e.silent ? fresh : e.what.known ? known : silent).Push(e.what.host, id);
}

void ReopenScheduler::Private::Dispatch(Clock::time_point now) {
    while (used < slots) {
        Id id = TakeWaiting(fresh);
        if (!id && silentUsed < silentSlots) id = TakeWaiting(known);
        if (!id && silentUsed < silentSlots) id = TakeWaiting(silent);
        if (!id) return;
        Entry& e = entries.at(id);
        TakeSlot(e, false);
        e.deadline = now + std::chrono::milliseconds(ConnectTimeMs(e.what.unanswered));
        Begin(id, e);
    }
}

void ReopenScheduler::Private::Begin(Id id, Entry& e) {
    if (e.what.host.empty()) {
        Finish(id, e, LookResult::kFailed, "no host in the address");
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(e.what.host.c_str(), e.what.port.c_str(), &hints, &list);
    if (rc == 0) {
        e.addresses = AddressesOf(list);
        freeaddrinfo(list);
        Connect(id, e);
        return;
    }
    if (rc != EAI_NONAME) {
        Finish(id, e, LookResult::kFailed, std::string("bad address: ") + gai_strerror(rc));
        return;
    }
    e.resolve.reset(new Resolve(e.what.host, e.what.port));
    if (!e.resolve->Start()) {
        e.resolve.reset();
        Finish(id, e, LookResult::kFailed, "host not found: " + e.what.host);
        return;
    }
    e.state = kResolving;
    resolving.insert(id);
    deadlines.emplace(e.deadline, id);
}

void ReopenScheduler::Private::Connect(Id id, Entry& e) {
    int error = EHOSTUNREACH;
    while (e.nextAddress < e.addresses.size()) {
        const Address& a = e.addresses[e.nextAddress++];
        const int fd = ::socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const bool atOnce = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0;
        error = errno;
        if (!atOnce && error != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.u64 = id;
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            error = errno;
            ::close(fd);
            continue;
        }
        e.fd = fd;
        e.events = EPOLLOUT;
        if (e.state != kConnecting && e.state != kResolving) deadlines.emplace(e.deadline, id);
        e.state = kConnecting;
        if (atOnce) Connected(id, e);
        return;
    }
    Finish(id, e, LookResult::kFailed, ErrorWords(error));
}

void ReopenScheduler::Private::Connected(Id id, Entry& e) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0 && !e.what.hello.empty()) {
        // Connected: the camera's reply to the hello decides.
        Drop(deadlines, e.deadline, id);
        e.deadline = Clock::now() + std::chrono::milliseconds(ReplyTimeMs(e.what.unanswered));
        deadlines.emplace(e.deadline, id);
        e.state = kGreeting;
        Converse(id, e);
        return;
    }
    if (error == 0 && e.what.keep) {
        const int fd = e.fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        e.fd = -1;
        Finish(id, e, LookResult::kAnswered, "", fd);
        return;
    }
    CloseFd(e);
    if (error == 0) {
        Finish(id, e, LookResult::kAnswered, "");
    } else if (e.nextAddress < e.addresses.size()) {
        Connect(id, e);
    } else {
        Finish(id, e, LookResult::kFailed, ErrorWords(error));
    }
}

void ReopenScheduler::Private::Converse(Id id, Entry& e) {
    const std::string& hello = e.what.hello;
    while (e.sent < hello.size()) {
        const ssize_t n = ::send(e.fd, hello.data() + e.sent, hello.size() - e.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            e.sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(id, e, EPOLLOUT)) Finish(id, e, LookResult::kFailed, ErrorWords(errno));
            return;
        }
        Finish(id, e, LookResult::kFailed, ErrorWords(n < 0 ? errno : EPIPE));
        return;
    }
    if (!WaitFor(id, e, EPOLLIN)) {
        Finish(id, e, LookResult::kFailed, ErrorWords(errno));
        return;
    }
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(e.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            e.replied += size_t(n);
            // A line of reply: the camera speaks. The rest is its session's.
            if (std::memchr(buffer, '\n', size_t(n)) || e.replied >= kReplyLineMost) {
                Finish(id, e, LookResult::kAnswered, "");
                return;
            }
            continue;
        }
        if (n == 0) {
            Finish(id, e, LookResult::kFailed, "connection closed");
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Finish(id, e, LookResult::kFailed, ErrorWords(errno));
        return;
    }
}

void ReopenScheduler::Private::PollResolves() {
    for (auto it = resolving.begin(); it != resolving.end();) {
        const Id id = *it;
        Entry& e = entries.at(id);
        if (!e.resolve->Done()) {
            ++it;
            continue;
        }
        it = resolving.erase(it);
        const int rc = e.resolve->Error();
        if (rc == 0) e.addresses = AddressesOf(e.resolve->Result());
        e.resolve.reset();
        if (e.addresses.empty())
            Finish(id, e, LookResult::kFailed,
                   "host not found: " + e.what.host + (rc ? std::string(" (") + gai_strerror(rc) + ")" : std::string()));
        else
            Connect(id, e);
    }
}

void ReopenScheduler::Private::Detach(Id id, Entry& e) {
    switch (e.state) {
        case kTimer: Drop(timers, e.due, id); break;
        case kWaiting: break;  // its turn drops it
        case kResolving:
        case kConnecting:
        case kGreeting: Drop(deadlines, e.deadline, id); break;
        case kReady: Drop(ready, id); break;
    }
    resolving.erase(id);
    CloseFd(e);
    if (e.result.fd >= 0) {
        ::close(e.result.fd);  // a kept connection nobody took
        e.result.fd = -1;
    }
    if (e.resolve && !e.resolve->Cancel()) orphans.push_back(std::move(e.resolve));
    e.resolve.reset();
    ReleaseSlot(e);
}

void ReopenScheduler::Private::Finish(Id id, Entry& e, LookResult::Kind kind, const std::string& words, int fd) {
    Detach(id, e);
    e.result.kind = kind;
    e.result.words = words;
    e.result.fd = fd;
    e.state = kReady;
    ready.push_back(id);
}

void ReopenScheduler::Private::Loop() {
    std::unique_lock<std::mutex> l(lock);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        // Tasks that are due run in order of time; looks queue for a slot.
        while (!timers.empty() && timers.begin()->first <= now) {
            const Id id = timers.begin()->second;
            timers.erase(timers.begin());
            Entry& e = entries.at(id);
            if (e.look) {
                Due(id, e, now);
            } else {
                e.state = kReady;
                ready.push_back(id);
            }
        }
        PollResolves();
        while (!deadlines.empty() && deadlines.begin()->first <= now) {
            const Id id = deadlines.begin()->second;
            Entry& e = entries.at(id);
            // A callback may have kept this thread past the deadline while
            // the camera answered or refused: what came meanwhile counts.
            if (e.state == kConnecting && e.fd >= 0 && Settled(e.fd)) {
                Connected(id, e);
                continue;
            }
            if (e.state == kGreeting) {
                Converse(id, e);
                if (e.state == kGreeting) Finish(id, e, LookResult::kNoReply, "connected, but no answer came");
                continue;
            }
            Finish(id, e, LookResult::kNoAnswer, "connection timed out");
        }
        Dispatch(now);
        ReapOrphans();
        if (!ready.empty()) {
            const Id id = ready.front();
            ready.pop_front();
            auto it = entries.find(id);
            Task task = std::move(it->second.task);
            LookDone done = std::move(it->second.done);
            const LookResult result = it->second.result;
            it->second.result.fd = -1;  // the callback's now
            const bool look = it->second.look;
            entries.erase(it);
            running = id;
            l.unlock();
            try {
                if (look)
                    done(result);
                else
                    task();
            } catch (const std::exception& e) {
                DEVDB_LOG(Error, "reopen") << "Run: a reopen task failed: " << e.what();
            }
            // What the callbacks hold goes outside the lock too.
            task = nullptr;
            done = nullptr;
            l.lock();
            running = 0;
            ran.notify_all();
            continue;
        }
        Clock::time_point until = Clock::time_point::max();
        if (!timers.empty()) until = timers.begin()->first;
        if (!deadlines.empty()) until = std::min(until, deadlines.begin()->first);
        if (!resolving.empty() || !orphans.empty())
            until = std::min(until, now + std::chrono::milliseconds(kResolvePollMs));
        int timeoutMs = -1;
        if (until != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            // Rounded up: a wait that ends just before the time comes spins.
            timeoutMs = static_cast<int>(std::min<int64_t>(std::max<int64_t>(left + 1, 0), 60000));
        }
        l.unlock();
        epoll_event events[64];
        const int n = ::epoll_wait(epollFd, events, 64, timeoutMs);
        const int waitError = errno;
        l.lock();
        if (n < 0 && waitError != EINTR)
            DEVDB_LOG(Error, "reopen") << "Run: the wait failed: " << std::strerror(waitError);
        for (int i = 0; i < n; ++i) {
            const Id id = events[i].data.u64;
            if (id == 0) {
                uint64_t count = 0;
                while (::read(wakeFd, &count, sizeof count) > 0) {
                }
                continue;
            }
            // An entry cancelled meanwhile has gone; its descriptor with it.
            auto it = entries.find(id);
            if (it == entries.end() || it->second.fd < 0) continue;
            if (it->second.state == kConnecting)
                Connected(id, it->second);
            else if (it->second.state == kGreeting)
                Converse(id, it->second);
        }
    }
}

int64_t ReopenScheduler::ConnectTimeMs(int unanswered) {
    if (unanswered <= 0) return 500;
    return unanswered == 1 ? 1000 : 2000;
}

int64_t ReopenScheduler::ReplyTimeMs(int unanswered) {
    if (unanswered <= 0) return 2000;
    return unanswered == 1 ? 3000 : 5000;
}

ReopenScheduler& ReopenScheduler::Shared() {
    // Never destroyed: sources may still cancel their entries while the
    // process ends.
    static ReopenScheduler* shared = new ReopenScheduler;
    return *shared;
}

ReopenScheduler::ReopenScheduler(int openSlots, int silentSlots, int hostSlots, int watchSlots)
    : d_(new Private(openSlots, silentSlots, hostSlots, watchSlots)) {}

ReopenScheduler::~ReopenScheduler() {
    {
        std::lock_guard<std::mutex> l(d_->lock);
        d_->stopping = true;
    }
    d_->Wake();
    utils::JoinThread(d_->worker);
    for (auto& e : d_->entries) d_->Detach(e.first, e.second);
    for (auto& r : d_->orphans) r->Wait();
    if (d_->epollFd >= 0) ::close(d_->epollFd);
    if (d_->wakeFd >= 0) ::close(d_->wakeFd);
}

ReopenScheduler::Id ReopenScheduler::Schedule(int64_t delayMs, Task task) {
    Id id;
    {
        std::lock_guard<std::mutex> l(d_->lock);
        Private::Entry e;
        e.due = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(delayMs, 0));
        e.task = std::move(task);
        id = d_->Add(std::move(e));
    }
    d_->Wake();
    return id;
}

ReopenScheduler::Id ReopenScheduler::ScheduleLook(int64_t delayMs, const Look& look, LookDone done) {
    Id id;
    {
        std::lock_guard<std::mutex> l(d_->lock);
        Private::Entry e;
        const Clock::time_point now = Clock::now();
        e.due = now + std::chrono::milliseconds(std::max<int64_t>(delayMs, 0));
        if (look.watch && look.known && look.unanswered > 0 && e.due > now) {
            e.later = e.due;
            e.due = now;
        }
        e.look = true;
        e.silent = look.unanswered > 0;
        e.what = look;
        if (!e.what.hello.empty()) e.what.keep = false;
        e.done = std::move(done);
        id = d_->Add(std::move(e));
    }
    d_->Wake();
    return id;
}

void ReopenScheduler::Cancel(Id id) {
    if (!id) return;
    std::unique_lock<std::mutex> l(d_->lock);
    auto it = d_->entries.find(id);
    if (it != d_->entries.end()) {
        d_->Detach(id, it->second);
        Task task = std::move(it->second.task);
        LookDone done = std::move(it->second.done);
        d_->entries.erase(it);
        l.unlock();
        d_->Wake();  // a slot may be free
        return;      // the callbacks are released here, outside the lock
    }
    if (std::this_thread::get_id() == d_->worker.get_id() || d_->running != id) return;
    ++d_->cancelsWaiting;
    d_->ran.wait(l, [&] { return d_->running != id; });
    --d_->cancelsWaiting;
}

int ReopenScheduler::SlotsInUse() const {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->used;
}

size_t ReopenScheduler::Pending() const {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->entries.size();
}

int ReopenScheduler::CancelsWaiting() const {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->cancelsWaiting;
}

}  // namespace media
}  // namespace device_db
