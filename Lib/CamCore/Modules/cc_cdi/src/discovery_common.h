// What the two LAN back-ends share: a cap on the drop lines one search
// writes (a flood of bad replies costs a few log lines), the text of a
// sender's address, the receive phase and the group of worker threads of
// one search.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <utils/network_interfaces.h>
#include <utils/thread_join.h>
#include <utils/time.h>

namespace discovery {

// Dotted text of an IPv4 address in network byte order.
inline std::string DottedAddress(unsigned networkOrder) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// The receive phase of one search, which ends at a deadline (monotonic
// milliseconds). Before it, each read waits at most maxWaitMs (the cancel
// check) and never past the deadline. Past it, what the socket already holds
// (answers that came in time while the receiving thread did not run) is
// still read, without waiting; the phase is over once the socket is empty,
// or after kMaxLate such reads, so that a sender that keeps sending does not
// hold the search open.
class ReceivePhase {
public:
    static const int kMaxLate = 4096;
    ReceivePhase(utils::MulticastUdpServer* endpoint, long long deadline, int maxWaitMs)
        : endpoint_(endpoint), deadline_(deadline), maxWaitMs_(maxWaitMs) {}
    // One datagram; false when none came (the wait ended, or the phase is over).
    bool Recv(char* buffer, size_t size, size_t* received, unsigned* from) {
        const long long left = deadline_ - utils::GetMonotonicTimeInMs();
        const bool late = left <= 0;
        if (late && ++late_ > kMaxLate) over_ = true;
        if (over_) return false;
        const int waitMs = late ? 0 : static_cast<int>(left < maxWaitMs_ ? left : maxWaitMs_);
        if (endpoint_->Recv(buffer, size, received, from, waitMs)) return true;
        if (late) over_ = true;
        return false;
    }
    bool Over() const { return over_; }

private:
    utils::MulticastUdpServer* const endpoint_;
    const long long deadline_;
    const int maxWaitMs_;
    int late_ = 0;
    bool over_ = false;
};

class RateLimitedLog {
public:
    static const int kLinesPerSearch = 16;
    bool Allow() { return lines_.fetch_add(1) < kLinesPerSearch; }
    void Reset() { lines_ = 0; }

private:
    std::atomic<int> lines_{0};
};

// Threads that end on their own, at different times. Joining a thread frees
// its stack, which takes a while on a loaded machine; so each thread that
// ends joins the one that ended before it, and the end of a search has at
// most one ended thread to join besides those still running. The group may
// go on one of its own threads (a task lets go of it): that thread is joined
// once it has ended, and touches only the state it shares.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { JoinAll(); }

    // Runs task on a new thread; throws what std::thread throws.
    void Start(std::function<void()> task) {
        std::lock_guard<std::mutex> g(s_->m);
        const uint64_t id = s_->next++;
        std::shared_ptr<State> s = s_;
        s_->threads.emplace(id, std::thread([s, id, task] {
                                task();
                                Ended(*s, id);
                            }));
    }
    // Waits for every thread started so far.
    void JoinAll() {
        std::map<uint64_t, std::thread> running;
        std::thread last;
        {
            std::lock_guard<std::mutex> g(s_->m);
            running.swap(s_->threads);
            last = std::move(s_->ended);
        }
        utils::JoinThread(last);
        for (auto& t : running) utils::JoinThread(t.second);
    }

private:
    struct State {
        std::mutex m;
        uint64_t next = 0;
        std::map<uint64_t, std::thread> threads;
        std::thread ended;
    };

    static void Ended(State& s, uint64_t id) {
        std::thread previous;
        {
            std::lock_guard<std::mutex> g(s.m);
            auto it = s.threads.find(id);
            if (it == s.threads.end()) return;  // JoinAll waits for it
            previous = std::move(s.ended);
            s.ended = std::move(it->second);
            s.threads.erase(it);
        }
        utils::JoinThread(previous);
    }

    std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace discovery
