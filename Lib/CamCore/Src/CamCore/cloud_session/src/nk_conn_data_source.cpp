#include "cloud_session/nk_conn_data_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <sstream>

#include <NetworkKernel/ConnectionData.h>
#include <NetworkKernel/NetworkKernel.h>
#include <orvlog/logger.h>
#include <utils/time.h>

#include <boost/make_shared.hpp>

ORV_LOG_DEFINE_NAMED_LOGGER(nk_cdata_src, "nk_cdata_src")

#define SRC_LOG(sev) ORV_LOG(nk_cdata_src, ::orvlog::sev) << "<" << name_ << "> "

namespace cc_nk_utils {
namespace detail {

// One sender's bounded FIFO. Closed for taking: the sender is detached.
class SenderQueue {
public:
    explicit SenderQueue(uint32_t capacity) : capacity_(capacity ? capacity : 1) {}

    // 0 queued, 1 closed, 2 full when the time ran out.
    int Push(std::unique_ptr<CProxyDataPacket>& packet, int timeoutMs) {
        std::unique_lock<std::mutex> l(m_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (putOpen_ && q_.size() >= capacity_) {
            if (timeoutMs == 0) return 2;
            if (timeoutMs < 0) {
                notFull_.wait(l);
            } else if (notFull_.wait_until(l, deadline) == std::cv_status::timeout && q_.size() >= capacity_) {
                return putOpen_ ? 2 : 1;
            }
        }
        if (!putOpen_) return 1;
        q_.push_back(std::move(packet));
        return 0;
    }
    bool ForcePush(std::unique_ptr<CProxyDataPacket>& packet) {
        std::lock_guard<std::mutex> l(m_);
        if (!putOpen_) return false;
        if (q_.size() >= capacity_) q_.back() = std::move(packet);
        else q_.push_back(std::move(packet));
        return true;
    }
    // 0 popped, 1 empty and open, 2 closed for taking.
    int Pop(std::unique_ptr<CProxyDataPacket>* out) {
        std::lock_guard<std::mutex> l(m_);
        if (!takeOpen_) return 2;
        if (q_.empty()) return 1;
        *out = std::move(q_.front());
        q_.pop_front();
        notFull_.notify_one();
        return 0;
    }
    void Close() {
        std::lock_guard<std::mutex> l(m_);
        takeOpen_ = putOpen_ = false;
        q_.clear();
        notFull_.notify_all();
    }
    void Clear() {
        std::lock_guard<std::mutex> l(m_);
        q_.clear();
        notFull_.notify_all();
    }
    size_t Size() const {
        std::lock_guard<std::mutex> l(m_);
        return q_.size();
    }
    bool IsClosed() const {
        std::lock_guard<std::mutex> l(m_);
        return !takeOpen_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable notFull_;
    const uint32_t capacity_;
    bool takeOpen_ = true;
    bool putOpen_ = true;
    std::deque<std::unique_ptr<CProxyDataPacket>> q_;
};

enum State : uint32_t { kResumed = 1, kSending = 2, kSuspended = 4, kDisabled = 8, kTerminated = 16 };
const uint32_t kWorking = kResumed | kSending | kSuspended;

class Session : public CUserCallbackComplete, public boost::enable_shared_from_this<Session> {
public:
    Session(const boost::weak_ptr<ConnDataSource>& source, const std::string& name, NkSendTarget* target)
        : name_(name), source_(source), target_(target) {}

    uint32_t SwitchState(uint32_t mask, uint32_t to) {
        uint32_t cur = state_.load();
        while ((cur & mask) && !state_.compare_exchange_weak(cur, to)) {
        }
        return cur;
    }
    bool Resume() {
        const uint32_t prev = SwitchState(kWorking, kResumed);
        return prev == kSuspended ? AsyncSendOne() : true;
    }
    bool AsyncSendOne() {
        std::lock_guard<std::mutex> l(stateLock_);
        if (!(state_.load() & kWorking)) return false;
        CConnectionData* conn = target_ ? target_->GetConnectionData() : nullptr;
        CNetworkKernel* kernel = conn ? conn->m_lpNetworkKernel : nullptr;
        NkEventId id = kNkEventNone;
        if (kernel) {
            auto* data = new CallbackUserDataTempl<boost::shared_ptr<Session>>(shared_from_this());
            id = kernel->SetUserCallbackCompleteSendEvent(this, 0, conn, data, kNkEventNone);
        }
        if (id == kNkEventNone) {
            SwitchState(kWorking, kSuspended);
            ORV_LOG(nk_cdata_src, ::orvlog::Warning)
                << "the cloud link: its notifications wait for the next connection to the relay (the current one "
                   "took no more)";
            return false;
        }
        return true;
    }
    void SetDisabled() {
        std::lock_guard<std::mutex> l(stateLock_);
        SwitchState(kWorking | kDisabled, kDisabled);
    }
    void SetTerminated() {
        std::lock_guard<std::mutex> l(stateLock_);
        state_.store(kTerminated);
    }
    bool IsWorking() const { return (state_.load() & kWorking) != 0; }
    bool IsTerminated() const { return state_.load() == kTerminated; }
    boost::shared_ptr<ConnDataSource> GetConnDataSource() const { return source_.lock(); }

    void DumpStatIfAny() {
        const std::string text = TakeStat(false);
        if (!text.empty()) SRC_LOG(Debug) << text;
    }

    // One step of the send loop, on the kernel thread.
    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
        const std::string ready = TakeStat(true);
        if (!ready.empty()) SRC_LOG(Debug) << ready;
        if (!(SwitchState(kWorking, kSending) & kWorking)) return;
        boost::shared_ptr<ConnDataSource> source = source_.lock();
        if (!source) return;
        std::unique_ptr<CProxyDataPacket> packet = source->GetPacket();
        if (packet) {
            {
                std::lock_guard<std::mutex> l(statLock_);
                ++sent_;
            }
            // The processor's send packet takes the packet's memory and keeps it
            // until the send has completed; the popped object leaves with the
            // send packet's old memory.
            target_->GetSendPacket().Swap(*packet);
            if (!target_->SendRequest()) {
                std::lock_guard<std::mutex> l(statLock_);
                ++errors_;
                SRC_LOG(Debug) << "Nk SendRequest() failed";
            }
            AsyncSendOne();
            return;
        }
        uint32_t expected = kSending;
        if (state_.compare_exchange_strong(expected, kSuspended)) {
            SRC_LOG(Debug) << "No packets to send. Nk loop was suspended. " << TakeStat(false);
        } else {
            AsyncSendOne();
        }
    }

private:
    // "Sent: n, errors: m" when something was sent (and the period is over,
    // when onlyWhenDue); resets the counters.
    std::string TakeStat(bool onlyWhenDue) {
        std::lock_guard<std::mutex> l(statLock_);
        if (onlyWhenDue) {
            const int64_t now = static_cast<int64_t>(utils::GetMonotonicTimeInMs());
            if (deadline_ < 0) deadline_ = now + kPeriodMs;
            if (now < deadline_) return std::string();
        }
        if (sent_ == 0) return std::string();
        std::ostringstream s;
        s << "Sent: " << sent_ << ", errors: " << errors_;
        sent_ = errors_ = 0;
        deadline_ = static_cast<int64_t>(utils::GetMonotonicTimeInMs()) + kPeriodMs;
        return s.str();
    }

    static const int64_t kPeriodMs = 60000;
    const std::string name_;
    const boost::weak_ptr<ConnDataSource> source_;
    NkSendTarget* const target_;
    std::atomic<uint32_t> state_{kSuspended};
    std::mutex stateLock_;
    std::mutex statLock_;
    uint32_t sent_ = 0;
    uint32_t errors_ = 0;
    int64_t deadline_ = -1;
};

}  // namespace detail

// ---------------------------------------------------------------- Sender

Sender::Sender(const boost::shared_ptr<detail::SenderQueue>& queue, const boost::shared_ptr<detail::Session>& session)
    : queue_(queue), session_(session) {}

Sender::~Sender() { Detach(); }

namespace {

// Only a packet the processor's send packet can take in exchange: memory of
// its own that grows, behind an 8-byte header.
bool IsSendable(const std::unique_ptr<CProxyDataPacket>& packet) {
    return packet && packet->Storage() && packet->IsGrowable() && !packet->IsExternal() &&
           packet->HeaderSize() == CProxyDataPacket::kHeaderSize && packet->m_dwDataLen <= packet->DataCapacity();
}

}  // namespace

bool Sender::Post(std::unique_ptr<CProxyDataPacket> packet, int timeoutMs) {
    if (!IsSendable(packet) || queue_->Push(packet, timeoutMs) != 0) return false;
    return OnPacketPosted();
}

bool Sender::ForcePost(std::unique_ptr<CProxyDataPacket> packet) {
    if (!IsSendable(packet) || !queue_->ForcePush(packet)) return false;
    return OnPacketPosted();
}

bool Sender::OnPacketPosted() {
    boost::shared_ptr<detail::Session> session;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!session_) return true;
        if (session_->IsTerminated()) {
            boost::shared_ptr<ConnDataSource> source = session_->GetConnDataSource();
            session_ = source ? source->GetSession() : boost::shared_ptr<detail::Session>();
        }
        session = session_;
    }
    // The source is gone: the packet just queued is dropped with the rest.
    if (!session) {
        Detach();
        return false;
    }
    session->Resume();
    return true;
}

void Sender::Clear() { queue_->Clear(); }
size_t Sender::GetSize() const { return queue_->Size(); }

void Sender::Detach() {
    queue_->Close();
    std::lock_guard<std::mutex> l(lock_);
    session_.reset();
}

bool Sender::IsDetached() const { return queue_->IsClosed(); }

boost::shared_ptr<ConnDataSource> Sender::GetConnDataSource() const {
    std::lock_guard<std::mutex> l(lock_);
    return session_ ? session_->GetConnDataSource() : boost::shared_ptr<ConnDataSource>();
}

// ---------------------------------------------------------------- ConnDataSource

ConnDataSource::ConnDataSource(const std::string& name, uint32_t limit) : name_(name), limit_(limit) {}

boost::shared_ptr<ConnDataSource> ConnDataSource::Create(const std::string& name, uint32_t limit) {
    boost::shared_ptr<ConnDataSource> s(new ConnDataSource(name, limit));
    s->session_ = boost::make_shared<detail::Session>(s, name, nullptr);
    s->session_->SetDisabled();
    return s;
}

ConnDataSource::~ConnDataSource() { Disable(); }

bool ConnDataSource::Bind(NkSendTarget* target) {
    std::lock_guard<std::mutex> l(bindLock_);
    if (!session_) return false;
    UnbindLocked();
    session_->SetTerminated();
    session_ = boost::make_shared<detail::Session>(shared_from_this(), name_, target);
    const uint32_t prev = session_->SwitchState(detail::kWorking, detail::kResumed);
    if (prev != detail::kSuspended || session_->AsyncSendOne())
        SRC_LOG(Debug) << "Bound to new connection: Nk loop was resumed";
    else
        ORV_LOG(nk_cdata_src, ::orvlog::Error)
            << "the cloud link: its notifications could not go on over the new connection to the relay";
    return true;
}

void ConnDataSource::Unbind() {
    std::lock_guard<std::mutex> l(bindLock_);
    if (session_) UnbindLocked();
}

void ConnDataSource::UnbindLocked() {
    session_->DumpStatIfAny();
    session_->SetDisabled();
    std::lock_guard<std::mutex> m(mapLock_);
    for (auto& g : groups_) {
        std::vector<Entry> kept;
        for (Entry& e : g.second.entries) {
            if (e.detachOnUnbind) e.queue->Close();
            else kept.push_back(e);
        }
        g.second.entries.swap(kept);
        g.second.cursor = 0;
    }
}

void ConnDataSource::Disable() {
    {
        std::lock_guard<std::mutex> l(bindLock_);
        if (!session_) return;
        session_->SetTerminated();
        session_.reset();
    }
    std::map<uint32_t, Group> removed;
    {
        std::lock_guard<std::mutex> m(mapLock_);
        removed.swap(groups_);
    }
    for (auto& g : removed)
        for (Entry& e : g.second.entries) e.queue->Close();
}

bool ConnDataSource::IsDisabled() const {
    std::lock_guard<std::mutex> l(bindLock_);
    return !session_;
}

boost::shared_ptr<detail::Session> ConnDataSource::GetSession() const {
    std::lock_guard<std::mutex> l(bindLock_);
    return session_;
}

boost::shared_ptr<NkSender> ConnDataSource::AttachSender(uint32_t capacity, uint32_t flags, Priority priority) {
    std::lock_guard<std::mutex> l(bindLock_);
    if (!session_) return boost::shared_ptr<NkSender>();
    const bool detachOnUnbind = (flags & 1u) != 0;
    if (detachOnUnbind && !session_->IsWorking()) return boost::shared_ptr<NkSender>();
    std::lock_guard<std::mutex> m(mapLock_);
    Group& group = groups_[priority];
    if (priority == 0) {
        size_t open = 0;
        for (const Entry& e : group.entries) open += e.queue->IsClosed() ? 0 : 1;
        if (open >= limit_) return boost::shared_ptr<NkSender>();
    }
    Entry entry;
    entry.queue = boost::make_shared<detail::SenderQueue>(capacity);
    entry.detachOnUnbind = detachOnUnbind;
    group.entries.push_back(entry);
    return boost::make_shared<Sender>(entry.queue, session_);
}

std::unique_ptr<CProxyDataPacket> ConnDataSource::GetPacket() {
    std::lock_guard<std::mutex> m(mapLock_);
    for (auto& g : groups_) {
        Group& group = g.second;
        const size_t n = group.entries.size();
        for (size_t k = 0; k < n && !group.entries.empty(); ++k) {
            const size_t i = (group.cursor + k) % group.entries.size();
            std::unique_ptr<CProxyDataPacket> packet;
            const int r = group.entries[i].queue->Pop(&packet);
            if (r == 0) {
                group.cursor = (i + 1) % group.entries.size();
                return packet;
            }
        }
        // Detached senders leave the map here.
        std::vector<Entry> kept;
        for (Entry& e : group.entries)
            if (!e.queue->IsClosed()) kept.push_back(e);
        group.entries.swap(kept);
        group.cursor = 0;
    }
    return std::unique_ptr<CProxyDataPacket>();
}

}  // namespace cc_nk_utils
