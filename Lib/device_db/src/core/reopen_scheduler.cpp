#include "device_db/reopen_scheduler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "device_db/logger.h"

namespace device_db {
namespace media {

namespace {
using Clock = std::chrono::steady_clock;
}

struct ReopenScheduler::Private {
    struct Entry {
        Clock::time_point due;
        bool needsSlot;
        bool waiting;  // due, in the queue for a slot
        Task task;
    };

    explicit Private(int slots) : slots(std::max(slots, 1)) {}

    void Loop();
    void DropTimer(Id id, const Entry& e) {
        auto range = timers.equal_range(e.due);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id) {
                timers.erase(it);
                return;
            }
    }

    const int slots;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ran;  // a task has returned
    std::unordered_map<Id, Entry> entries;
    std::multimap<Clock::time_point, Id> timers;
    std::deque<Id> waiting;
    Id next = 1;
    Id running = 0;
    int used = 0;
    bool stopping = false;
    std::thread worker;
};

void ReopenScheduler::Private::Loop() {
    std::unique_lock<std::mutex> l(lock);
    while (!stopping) {
        const Clock::time_point now = Clock::now();
        Id id = 0;
        // Timers that are due: those that need no slot run in order of time;
        // the others queue for a slot.
        while (!timers.empty() && timers.begin()->first <= now) {
            const Id due = timers.begin()->second;
            timers.erase(timers.begin());
            Entry& e = entries.at(due);
            if (!e.needsSlot) {
                id = due;
                break;
            }
            e.waiting = true;
            waiting.push_back(due);
        }
        if (!id && !waiting.empty() && used < slots) {
            id = waiting.front();
            waiting.pop_front();
            ++used;  // the task's now
        }
        if (!id) {
            if (timers.empty()) {
                wake.wait(l);
            } else {
                // A copy: a Cancel meanwhile frees the timer's node, whose
                // time the wait reads again when it wakes.
                const Clock::time_point until = timers.begin()->first;
                wake.wait_until(l, until);
            }
            continue;
        }
        Task task = std::move(entries.at(id).task);
        entries.erase(id);
        running = id;
        l.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            DEVDB_LOG(Error, "reopen") << "Run: a reopen task failed: " << e.what();
        }
        task = nullptr;  // what it holds goes outside the lock too
        l.lock();
        running = 0;
        ran.notify_all();
    }
}

ReopenScheduler& ReopenScheduler::Shared() {
    // Never destroyed: sources may still cancel their entries while the
    // process ends.
    static ReopenScheduler* shared = new ReopenScheduler;
    return *shared;
}

ReopenScheduler::ReopenScheduler(int openSlots) : d_(new Private(openSlots)) {}

ReopenScheduler::~ReopenScheduler() {
    {
        std::lock_guard<std::mutex> l(d_->lock);
        d_->stopping = true;
    }
    d_->wake.notify_all();
    if (d_->worker.joinable()) d_->worker.join();
}

ReopenScheduler::Id ReopenScheduler::Schedule(int64_t delayMs, bool needsSlot, Task task) {
    std::lock_guard<std::mutex> l(d_->lock);
    const Id id = d_->next++;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(delayMs, 0));
    d_->entries.emplace(id, Private::Entry{due, needsSlot, false, std::move(task)});
    d_->timers.emplace(due, id);
    if (!d_->worker.joinable()) d_->worker = std::thread([this] { d_->Loop(); });
    d_->wake.notify_all();
    return id;
}

void ReopenScheduler::Cancel(Id id) {
    if (!id) return;
    std::unique_lock<std::mutex> l(d_->lock);
    auto it = d_->entries.find(id);
    if (it != d_->entries.end()) {
        if (it->second.waiting)
            d_->waiting.erase(std::find(d_->waiting.begin(), d_->waiting.end(), id));
        else
            d_->DropTimer(id, it->second);
        Task gone = std::move(it->second.task);
        d_->entries.erase(it);
        l.unlock();
        return;  // gone is released here, outside the lock
    }
    if (std::this_thread::get_id() == d_->worker.get_id()) return;
    d_->ran.wait(l, [&] { return d_->running != id; });
}

bool ReopenScheduler::TryTakeSlot() {
    std::lock_guard<std::mutex> l(d_->lock);
    if (!d_->waiting.empty() || d_->used >= d_->slots) return false;
    ++d_->used;
    return true;
}

void ReopenScheduler::ReleaseSlot() {
    {
        std::lock_guard<std::mutex> l(d_->lock);
        if (d_->used > 0) --d_->used;
    }
    d_->wake.notify_all();
}

int ReopenScheduler::SlotsInUse() const {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->used;
}

size_t ReopenScheduler::Pending() const {
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->entries.size();
}

}  // namespace media
}  // namespace device_db
