#include "cc_streams/stream_dispatcher.h"

#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/blank.hpp>

#include <utils/mbus/params.h>

#include "cc_streams/stream_common.h"
#include "cc_streams/stream_format.h"

namespace cc_stream {

namespace {
const char* const kStreamFrameEventSuffix = "frame.new";
const char* const kAnyEvent = "*";
#define DISPATCH_LOG(sev) ORV_LOG(stream, ::orvlog::sev) << "<StreamDispatcher> "

// The client lock is held for a few map operations only, but one frame
// wakes every reader of a buffer and they all register again at nearly the
// same moment: a waiter that went to sleep at once would cost two context
// switches for a lock that is free again a fraction of a microsecond later.
// So it is tried for a moment before the waiter blocks.
class ClientLockGuard {
public:
    explicit ClientLockGuard(utils::ThreadMutex& m) : m_(m) {
        for (int i = 0; i < kSpins; ++i) {
            if (m_.TryLock()) return;
            Relax();
        }
        m_.Lock();
    }
    ~ClientLockGuard() { m_.Unlock(); }
    ClientLockGuard(const ClientLockGuard&) = delete;
    ClientLockGuard& operator=(const ClientLockGuard&) = delete;

private:
    static const int kSpins = 64;
    static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    utils::ThreadMutex& m_;
};
}  // namespace

const char* const StreamDispatcher::kDispatcherContext = "FrameDispatcherCtx";

StreamDispatcher::StreamDispatcher(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                                   const std::vector<std::string>& kinds)
    : name_(name), dispatcher_(dispatcher) {
    postParams_.SetAddr(kDispatcherContext, name_);
    using utils::mbus::GroupParams;
    const GroupParams group(name_, 10UL, GroupParams::kUnlimited, GroupParams::kRefuse, GroupParams::OverflowHandler(),
                            0, GroupParams::kPriorityNormal);
    const utils::mbus::Result r = dispatcher_->CreateGroup(kDispatcherContext, group, nullptr);
    if (!r) DISPATCH_LOG(Error) << name_ << ", failed to create group = " << r;
    for (const std::string& kind : kinds)
        events_[kind] = utils::mbus::MakeMsg(JoinFormats(kStreamFrameEventSuffix, kind), boost::blank(),
                                             utils::mbus::MsgParams());
    subscription_ = dispatcher_->Subscribe(
        utils::mbus::SbsParams(JoinFormats(kStreamFrameEventSuffix, kAnyEvent), kDispatcherContext, name_,
                               boost::bind(&StreamDispatcher::OnNewFrame, this, boost::placeholders::_1), 0),
        false);
}

StreamDispatcher::~StreamDispatcher() {
    dispatcher_->Unsubscribe(subscription_);
    const utils::mbus::Result r = dispatcher_->RemoveGroup(kDispatcherContext, name_, true);
    if (!r) DISPATCH_LOG(Error) << name_ << ", failed to remove group = " << r;
    // A delivery that started before the subscription ended has finished once
    // the dispatch lock is free.
    utils::LockGuard<utils::ThreadMutex> wait(dispatchLock_);
}

void StreamDispatcher::Post(const std::string& kind) {
    auto it = events_.find(kind);
    if (it == events_.end()) {
        DISPATCH_LOG(Error) << name_ << ", failed to post event = " << kind;
        return;
    }
    size_t clients;
    {
        ClientLockGuard lock(clientLock_);
        clients = clients_.size();
    }
    if (clients == 0) return;
    dispatcher_->Post(it->second, postParams_);
}

void StreamDispatcher::AddClient(void* key, const Callback& fn) {
    ClientLockGuard lock(clientLock_);
    auto it = clients_.lower_bound(key);
    if (it != clients_.end() && it->first == key) {
        it->second = fn;
        return;
    }
    if (spare_.empty()) {
        clients_.emplace_hint(it, key, fn);
        return;
    }
    auto node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    node.mapped() = fn;
    clients_.insert(it, std::move(node));
}

void StreamDispatcher::RemoveClient(void* key) {
    utils::LockGuard<utils::ThreadMutex> dispatch(dispatchLock_);
    ClientLockGuard lock(clientLock_);
    clients_.erase(key);
}

utils::mbus::HandlerResult StreamDispatcher::OnNewFrame(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    utils::LockGuard<utils::ThreadMutex> dispatch(dispatchLock_);
    std::map<void*, Callback> taken;
    {
        ClientLockGuard lock(clientLock_);
        taken.swap(clients_);
    }
    for (auto& c : taken) {
        try {
            c.second(msg);
        } catch (const std::exception& e) {
            DISPATCH_LOG(Error) << name_ << ", reader callback failed: " << e.what();
        }
    }
    // The callbacks go now, as they would with their entries; the emptied
    // entries serve the next registrations.
    for (auto& c : taken) c.second.clear();
    ClientLockGuard lock(clientLock_);
    while (!taken.empty()) spare_.push_back(taken.extract(taken.begin()));
    return utils::mbus::kKeepSubscription;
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
    : wakeLink_(std::make_shared<ClientWakeLink>(this)), dispatcher_(std::move(dispatcher)) {}

StreamDispatcherClient::~StreamDispatcherClient() {
    wakeLink_->Detach();
    if (dispatcher_) dispatcher_->RemoveClient(this);
}

void StreamDispatcherClient::SubscribeOnNewFrame() {
    event_.Reset();
    dispatcher_->AddClient(this, boost::bind(&StreamDispatcherClient::OnNewFrame, this, boost::placeholders::_1));
}

bool StreamDispatcherClient::WaitFor(unsigned ms) { return event_.WaitFor(static_cast<long long>(ms)) == 0; }

void StreamDispatcherClient::WakeUp() { event_.Set(); }

void StreamDispatcherClient::Cancel() {
    OnCancelled();
    event_.Set();
}

utils::mbus::HandlerResult StreamDispatcherClient::OnNewFrame(const boost::shared_ptr<utils::mbus::Msg>&) {
    // Runs under the dispatcher's delivery lock, which the client's
    // destructor waits for (RemoveClient): the event outlives this call, so
    // the reader is woken after the event's lock is free and finds it so.
    event_.SetAndWakeAfterUnlock();
    return utils::mbus::kKeepSubscription;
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

}  // namespace cc_stream
