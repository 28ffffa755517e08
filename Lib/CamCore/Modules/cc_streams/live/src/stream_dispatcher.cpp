#include "cc_streams/stream_dispatcher.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "cc_streams/stream_common.h"
#include "cc_streams/stream_format.h"

namespace cc_stream {

namespace {
#define DISPATCH_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<StreamDispatcher> "

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is 32 bits");
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

int64_t MonotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}
}  // namespace

void FrameDoorbell::Ring() {
    // Both sides are sequentially consistent: either the ring sees the
    // sleeper counted, or the sleeper sees the new number before it sleeps.
    sequence_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0 && Futex(&sequence_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr) < 0)
        DISPATCH_LOG(Error) << "FrameDoorbell::Ring: futex wake failed: " << std::strerror(errno);
}

bool FrameDoorbell::WaitPast(uint32_t ticket, unsigned ms) {
    if (sequence_.load(std::memory_order_acquire) != ticket) return true;
    if (ms == 0) return false;
    const int64_t deadline = MonotonicNs() + int64_t(ms) * 1000000;
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    bool rung = false;
    for (;;) {
        if (sequence_.load(std::memory_order_seq_cst) != ticket) {
            rung = true;
            break;
        }
        const int64_t left = deadline - MonotonicNs();
        if (left <= 0) break;
        const timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        // Returns at a ring, at once when the number has moved already, on
        // a signal or at the time-out: the loop looks again in each case.
        if (Futex(&sequence_, FUTEX_WAIT_PRIVATE, ticket, &wait) < 0 && errno != EAGAIN && errno != EINTR &&
            errno != ETIMEDOUT) {
            DISPATCH_LOG(Error) << "FrameDoorbell::WaitPast: futex wait failed: " << std::strerror(errno);
            break;
        }
    }
    sleepers_.fetch_sub(1, std::memory_order_release);
    return rung;
}

StreamDispatcher::StreamDispatcher(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                                   const std::vector<std::string>& kinds)
    : name_(name), dispatcher_(dispatcher), kinds_(kinds) {}

StreamDispatcher::~StreamDispatcher() = default;

void StreamDispatcher::Post(const std::string& kind, bool key) {
    if (std::find(kinds_.begin(), kinds_.end(), kind) == kinds_.end()) {
        DISPATCH_LOG(Error) << name_ << ", failed to post event = " << kind;
        return;
    }
    doorbell_.Ring();
    std::shared_ptr<const Turns> turns;
    if (hasFollowers_.load(std::memory_order_acquire) || hasTurns_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(followersLock_);
        for (const Follower& f : followers_)
            if (key || !f.keyOnly) f.bell->Ring();
        turns = turns_;
    }
    // Outside the lock: a step may make or end readers of this buffer.
    if (turns)
        for (const auto& t : *turns) t->Offer();
}

void StreamDispatcher::AddTurn(const std::shared_ptr<FrameTurn>& turn) {
    std::lock_guard<std::mutex> lock(followersLock_);
    auto turns = std::make_shared<Turns>(turns_ ? *turns_ : Turns());
    turns->push_back(turn);
    turns_ = std::move(turns);
    hasTurns_.store(true, std::memory_order_release);
}

void StreamDispatcher::RemoveTurn(const FrameTurn* turn) {
    std::lock_guard<std::mutex> lock(followersLock_);
    if (!turns_) return;
    auto turns = std::make_shared<Turns>(*turns_);
    turns->erase(std::remove_if(turns->begin(), turns->end(),
                                [turn](const std::shared_ptr<FrameTurn>& t) { return t.get() == turn; }),
                 turns->end());
    hasTurns_.store(!turns->empty(), std::memory_order_release);
    turns_ = turns->empty() ? nullptr : std::move(turns);
}

bool FrameTurn::Park() {
    // The thread still holds the turn: it looks once more as its holder.
    state_.store(kParked | kBusy, std::memory_order_release);
    RunHeld(false);
    if (!(state_.load(std::memory_order_acquire) & kHanded)) return false;
    state_.store(0, std::memory_order_release);
    return true;
}

void FrameTurn::RunHeld(bool writer) {
    for (;;) {
        StepResult r = kEmpty;
        try {
            while ((r = step_()) == kMore) steps_.fetch_add(1, std::memory_order_relaxed);
        } catch (...) {
            failure_ = std::current_exception();
            r = kHandBack;
        }
        uint32_t s = state_.load(std::memory_order_acquire);
        if (r == kHandBack) {
            while (!state_.compare_exchange_weak(s, (s & kClosed) | kHanded, std::memory_order_acq_rel)) {
            }
            if (writer) bell_->Ring();
            return;
        }
        bool again = false;
        for (;;) {
            if (s & kAgain) {
                if (state_.compare_exchange_weak(s, s & ~kAgain, std::memory_order_acq_rel)) {
                    again = true;
                    break;
                }
                continue;
            }
            if (state_.compare_exchange_weak(s, s & ~kBusy, std::memory_order_acq_rel)) break;
        }
        if (again) continue;
        if (s & kWanted) bell_->Ring();
        return;
    }
}

bool FrameTurn::Unpark() {
    for (;;) {
        uint32_t s = state_.load(std::memory_order_acquire);
        if (s & kHanded) {
            state_.store(s & kClosed, std::memory_order_release);
            return true;
        }
        if (!(s & kParked)) return false;
        if (!(s & kBusy)) {
            if (state_.compare_exchange_weak(s, s & kClosed, std::memory_order_acq_rel)) return false;
            continue;
        }
        // A writer steps: it rings once it lets go, having seen kWanted.
        const uint32_t ticket = bell_->Ticket();
        if (!(s & kWanted) && !state_.compare_exchange_weak(s, s | kWanted, std::memory_order_acq_rel)) continue;
        bell_->WaitPast(ticket, 50);
    }
}

void FrameTurn::Offer() {
    uint32_t s = state_.load(std::memory_order_acquire);
    for (;;) {
        // Not parked, closed, or wanted back by the thread, which looks itself.
        if ((s & (kParked | kClosed | kWanted)) != kParked) return;
        if (s & kBusy) {
            if ((s & kAgain) || state_.compare_exchange_weak(s, s | kAgain, std::memory_order_acq_rel)) return;
            continue;
        }
        if (state_.compare_exchange_weak(s, s | kBusy, std::memory_order_acq_rel)) {
            RunHeld(true);
            return;
        }
    }
}

void FrameTurn::Close() {
    Unpark();
    state_.store(kClosed, std::memory_order_release);
    step_ = nullptr;
    failure_ = nullptr;
}

void StreamDispatcher::Follow(FrameDoorbell* bell, bool keyOnly) {
    std::lock_guard<std::mutex> lock(followersLock_);
    followers_.push_back({bell, keyOnly});
    hasFollowers_.store(true, std::memory_order_release);
}

void StreamDispatcher::Unfollow(FrameDoorbell* bell) {
    std::lock_guard<std::mutex> lock(followersLock_);
    followers_.erase(std::remove_if(followers_.begin(), followers_.end(),
                                    [bell](const Follower& f) { return f.bell == bell; }),
                     followers_.end());
    hasFollowers_.store(!followers_.empty(), std::memory_order_release);
}

void ClientWakeLink::Wake() {
    std::lock_guard<std::mutex> lock(lock_);
    if (client_) client_->WakeUp();
}

void ClientWakeLink::Detach() {
    std::lock_guard<std::mutex> lock(lock_);
    client_ = nullptr;
}

StreamDispatcherClient::StreamDispatcherClient(std::shared_ptr<StreamDispatcher> dispatcher)
    : wakeLink_(std::make_shared<ClientWakeLink>(this)), dispatcher_(std::move(dispatcher)) {
    if (dispatcher_) {
        bell_ = &dispatcher_->Doorbell();
    } else {
        ownBell_.reset(new FrameDoorbell);
        bell_ = ownBell_.get();
    }
    ticket_ = bell_.load()->Ticket();
}

StreamDispatcherClient::~StreamDispatcherClient() {
    EndTurn();
    wakeLink_->Detach();
    for (const auto& d : followed_) d->Unfollow(ownBell_.get());
}

void StreamDispatcherClient::FollowAlso(const std::shared_ptr<StreamDispatcher>& other) {
    if (!ownBell_) {
        ownBell_.reset(new FrameDoorbell);
        if (dispatcher_) {
            dispatcher_->Follow(ownBell_.get());
            followed_.push_back(dispatcher_);
        }
        bell_ = ownBell_.get();
    }
    if (other) {
        other->Follow(ownBell_.get());
        followed_.push_back(other);
    }
    ticket_ = bell_.load()->Ticket();
}

bool StreamDispatcherClient::StartTurn(FrameTurn::Step step) {
    if (turn_ || keyOnly_) return false;
    std::vector<std::shared_ptr<StreamDispatcher>> buffers = followed_;
    if (buffers.empty() && dispatcher_) buffers.push_back(dispatcher_);
    if (buffers.empty()) return false;
    if (!ownBell_) ownBell_.reset(new FrameDoorbell);
    for (const auto& d : followed_) d->Unfollow(ownBell_.get());
    bellBeforeTurn_ = bell_;
    bell_ = ownBell_.get();
    ticket_ = bell_.load()->Ticket();
    turn_ = std::make_shared<FrameTurn>(ownBell_.get());
    turn_->SetStep(std::move(step));
    turnBuffers_ = std::move(buffers);
    for (const auto& d : turnBuffers_) d->AddTurn(turn_);
    return true;
}

void StreamDispatcherClient::EndTurn() {
    if (!turn_) return;
    turn_->Close();
    for (const auto& d : turnBuffers_) d->RemoveTurn(turn_.get());
    turnBuffers_.clear();
    turn_.reset();
    for (const auto& d : followed_) d->Follow(ownBell_.get());
    bell_ = bellBeforeTurn_;
    ticket_ = bell_.load()->Ticket();
}

void StreamDispatcherClient::WakeOnlyOnKeyFrames() {
    keyOnly_ = true;
    if (!ownBell_) ownBell_.reset(new FrameDoorbell);
    std::vector<std::shared_ptr<StreamDispatcher>> all = followed_;
    if (all.empty() && dispatcher_) all.push_back(dispatcher_);
    for (const auto& d : followed_) d->Unfollow(ownBell_.get());
    for (const auto& d : all) d->Follow(ownBell_.get(), true);
    followed_ = std::move(all);
    bell_ = ownBell_.get();
    ticket_ = bell_.load()->Ticket();
}

void StreamDispatcherClient::SubscribeOnNewFrame() {
    woken_.store(false);
    ticket_ = bell_.load()->Ticket();
}

bool StreamDispatcherClient::WaitFor(unsigned ms) {
    if (woken_.load()) return true;
    return bell_.load()->WaitPast(ticket_, ms) || woken_.load();
}

void StreamDispatcherClient::WakeUp() {
    woken_.store(true);
    bell_.load()->Ring();
}

void StreamDispatcherClient::Cancel() {
    OnCancelled();
    WakeUp();
}

void StreamConverterBase::AddHolder(const std::shared_ptr<ClientWakeLink>& holder) {
    if (!holder) return;
    std::lock_guard<std::mutex> lock(holdersLock_);
    // A link only its worker still holds belongs to a reader that is gone.
    holders_.erase(std::remove_if(holders_.begin(), holders_.end(),
                                  [](const std::shared_ptr<ClientWakeLink>& h) { return h.use_count() == 1; }),
                   holders_.end());
    holders_.push_back(holder);
}

void StreamConverterBase::MarkFailed() {
    failed_ = true;
    std::vector<std::shared_ptr<ClientWakeLink>> wake;
    {
        std::lock_guard<std::mutex> lock(holdersLock_);
        wake = holders_;
    }
    for (const auto& h : wake) h->Wake();
}

void StreamConverterBase::NoteTaken(int64_t writeTime) {
    {
        std::lock_guard<std::mutex> l(takenLock_);
        taken_ = std::max(taken_, writeTime);
    }
    takenChanged_.notify_all();
}

void StreamConverterBase::NoteEnded() {
    {
        std::lock_guard<std::mutex> l(takenLock_);
        ended_ = true;
    }
    takenChanged_.notify_all();
}

bool StreamConverterBase::WaitTakenUpTo(int64_t writeTime, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> l(takenLock_);
    return takenChanged_.wait_for(l, timeout, [&] { return ended_ || taken_ >= writeTime; }) && taken_ >= writeTime;
}

bool StreamConverterBase::OwesUpTo(int64_t writeTime) const {
    int64_t taken;
    {
        std::lock_guard<std::mutex> l(takenLock_);
        if (ended_) return false;
        taken = taken_;
    }
    if (taken >= writeTime) return false;
    // Input frames are finished with in their order: what lies between the
    // last one and writeTime is owed when the input holds anything newer.
    const int64_t newest = NewestInput();
    return newest != INT64_MIN && taken < newest;
}

}  // namespace cc_stream
