#include "utils/mbus/context.h"

#include "mbus_log.h"
#include "sys_context.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"

namespace utils {
namespace mbus {
namespace detail {

namespace {

const std::uint32_t kCtxLiveStates = Context::kRunning | Context::kPending | Context::kWaiting | Context::kIdle;
const std::uint32_t kCtxEndedStates = Context::kFinalizing | Context::kCancelled | Context::kStopped;

// Replaces a state in `from` by `to`; returns the previous state.
std::uint32_t CtxReplaceState(std::atomic<std::uint32_t>& state, std::uint32_t from, std::uint32_t to) {
    std::uint32_t cur = state.load();
    while ((cur & from) && !state.compare_exchange_weak(cur, to)) {
    }
    return cur;
}

}  // namespace

Context::Context(const boost::string_view& name, const boost::string_view& fullName,
                 const ContextParams& params, MsgBus* bus)
    : name_(name.data(), name.size()), domain_(fullName), flags_(params.GetFlags()), bus_(bus) {}

Context::~Context() = default;

void Context::Setup(const GroupParams& params, const boost::shared_ptr<SysContext>& sys) {
    domain_.Setup(params, boost::weak_ptr<Context>(shared_from_this()));
    sys_ = sys;
}

Error Context::Post(const boost::shared_ptr<Msg>& msg) { return OnMsgPosted(domain_.Post(msg)); }

Error Context::Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group, int timeoutMs) {
    return OnMsgPosted(domain_.Post(msg, group, timeoutMs));
}

Error Context::Post(const boost::shared_ptr<Msg>& msg, const std::string& groupName, int timeoutMs) {
    return OnMsgPosted(domain_.Post(msg, groupName, timeoutMs));
}

Error Context::Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Sbs>& sbs, int timeoutMs) {
    return OnMsgPosted(domain_.Post(msg, sbs, timeoutMs));
}

Error Context::OnMsgPosted(Error code) {
    if (code == kNoSubscriber) return kSuccess;
    // A post that reached some of the groups queued items too: the consumer
    // must see them, or they would wait for some later post.
    if (code != kSuccess && code != kPartiallyPosted) return code;
    const std::uint32_t prev = CtxReplaceState(state_, kCtxLiveStates, kPending);
    if (prev & (kWaiting | kIdle)) {
        utils::UniqueLock<utils::Mutex> lock(waitLock_);
        if (state_.load() & kCtxEndedStates) return Error::kStopped;
        if (prev == kWaiting) {
            // The worker is inside its wait once this lock is ours (it sets
            // kWaiting and waits under it), so the notification cannot be
            // lost; given after the unlock, the woken worker does not block
            // again on the lock its poster still holds.
            lock.Unlock();
            cond_.NotifyOne();
        } else {
            OnResume();
        }
        return code;
    }
    if (prev & kCtxEndedStates) return Error::kStopped;
    return code;
}

Error Context::GetData(ExecData& out, unsigned flags) {
    out.Invalidate();
    for (;;) {
        const std::uint32_t prev = CtxReplaceState(state_, kRunning | kPending | kWaiting, kRunning);
        if (!(prev & (kRunning | kPending | kWaiting))) return Error::kStopped;
        domain_.GetData(out);
        if (out.IsValid()) return kSuccess;
        if (flags & kWaitForData) {
            utils::UniqueLock<utils::Mutex> lock(waitLock_);
            std::uint32_t expected = kRunning;
            if (state_.compare_exchange_strong(expected, kWaiting)) {
                while (state_.load() == kWaiting) cond_.Wait(lock);
            }
        } else if (!(flags & kBecomeIdle)) {
            return kTimedOut;
        } else {
            std::uint32_t expected = kRunning;
            if (state_.compare_exchange_strong(expected, kIdle)) return kTimedOut;
        }
        if (!(state_.load() & (kRunning | kPending | kWaiting))) return Error::kStopped;
    }
}

void Context::RunHandler(const boost::weak_ptr<Sbs>& sbs, const boost::shared_ptr<Msg>& msg) {
    boost::shared_ptr<Sbs> s = sbs.lock();
    if (!s) return;
    if (s->Handle(msg, GetLogTag()) == kEndSubscription) Unsubscribe(s, false);
}

Error Context::Unsubscribe(boost::shared_ptr<Sbs>& sbs, bool stopNow) {
    const Error code = domain_.Unsubscribe(sbs, (flags_ & ContextParams::kRemoveWhenEmpty) != 0);
    if (code != kLastGroupGone) return code;
    if (stopNow) {
        Stop();
    } else {
        CtxReplaceState(state_, kCtxLiveStates, kFinalizing);
        if (sys_) sys_->Finalize(shared_from_this());
    }
    UnregFromMsgBus();
    return kSuccess;
}

Error Context::RemoveGroup(const boost::string_view& name, bool force) {
    const Error code = domain_.RemoveGroup(name, force, (flags_ & ContextParams::kRemoveWhenEmpty) != 0);
    if (code != kLastGroupGone) return code;
    Stop();
    UnregFromMsgBus();
    return kSuccess;
}

void Context::UnregFromMsgBus() {
    if (bus_) bus_->UnregContext(name_);
}

void Context::CancelImpl() {
    domain_.Disable();
    {
        utils::UniqueLock<utils::Mutex> lock(waitLock_);
        cond_.NotifyOne();
    }
    OnCancel();
}

void Context::Cancel() {
    utils::UniqueLock<utils::Mutex> lock(controlLock_);
    std::uint32_t cur = state_.load();
    while (cur != kCancelled && cur != kStopped) {
        if (state_.compare_exchange_weak(cur, kCancelled)) {
            CancelImpl();
            return;
        }
    }
}

void Context::Stop() {
    utils::UniqueLock<utils::Mutex> lock(controlLock_);
    const std::uint32_t prev = state_.exchange(kStopped);
    if (prev == kStopped) return;
    if (prev != kCancelled) CancelImpl();
    domain_.Finalize();
    OnStop();
}

Error Context::StopIfEmpty() {
    const Error code = domain_.DisableIfEmpty();
    if (code == kSuccess) Stop();
    return code;
}

void Context::ResumeFailed() {
    std::uint32_t expected = kPending;
    state_.compare_exchange_strong(expected, kIdle);
}

bool Context::IsCancelled() const { return (state_.load() & kCtxEndedStates) != 0; }

void Context::Delete(Context* ctx) {
    if (!ctx) return;
    ctx->Stop();
    delete ctx;
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
