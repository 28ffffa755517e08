#include "utils/mbus/group.h"

#include <limits>

#include "mbus_log.h"
#include "utils/mbus/context.h"
#include "utils/mbus/msg.h"
#include "utils/time.h"

namespace utils {
namespace mbus {
namespace detail {

Error FromTsqError(utils::tsq::Error e) {
    switch (e) {
    case utils::tsq::Error::kOk:
        return kSuccess;
    case utils::tsq::Error::kDisabled:
        return kStopped;
    case utils::tsq::Error::kOverflow:
        return kFull;
    case utils::tsq::Error::kUnderflow:
        return kTimedOut;
    }
    return kPostFailed;
}

Group::Group(const std::string& name, const GroupParams& params, boost::weak_ptr<Context> context)
    : queue_(params.GetMsgCountLimit() ? *params.GetMsgCountLimit() : std::numeric_limits<unsigned long>::max(),
             true, true),
      name_(name), memLimit_(params.GetMsgMemoryLimit()), priority_(params.GetPriority()),
      flags_(params.GetFlags()), policy_(GroupParams::kRefuse), context_(std::move(context)) {
    if (params.GetOverflowHandler()) {
        const GroupParams::OverflowHandler handler = params.GetOverflowHandler();
        overflowRunner_ = [this, handler](unsigned long maxCount, std::deque<ExecData>& queue) {
            RunOverflowHandler(maxCount, queue, handler);
        };
    } else if (params.GetOverflowPolicy() == GroupParams::kReplaceNewest ||
               params.GetOverflowPolicy() == GroupParams::kDropOldest) {
        policy_ = params.GetOverflowPolicy();
    }
}

Error Group::Send(ExecData& item, int timeoutMs) {
    const std::uint64_t hint = item.msg ? item.msg->GetSizeHint() : 0;
    const long long deadline = timeoutMs > 0 ? utils::GetMonotonicTimeInMs() + timeoutMs : 0;
    Queue::Lock lock(queue_);
    if (!lock.PushEnabled()) return kStopped;
    utils::tsq::OverflowPolicy policy = utils::tsq::OverflowPolicy::kFail;
    if (policy_ == GroupParams::kReplaceNewest) policy = utils::tsq::OverflowPolicy::kReplaceLast;
    if (policy_ == GroupParams::kDropOldest) policy = utils::tsq::OverflowPolicy::kDropOldest;
    if (overflowRunner_) {
        current_ = &item;
        overflowRunner_(lock.MaxSize(), lock.Data());
        current_ = nullptr;
        while (lock.Data().size() > lock.MaxSize()) lock.Data().pop_back();
    }
    // Only takes free memory, and nothing signals that; a post over the
    // memory limit is refused at once whatever its timeout.
    if (memLimit_ && memInUse_ + hint > *memLimit_) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return kFull;
    }
    utils::tsq::Error e =
        queue_.PushUnsafe(lock.GetUniqueLock(), std::move(item), Queue::BackProxy(), policy, 0, false);
    if (e == utils::tsq::Error::kOverflow && timeoutMs != 0) {
        // Full: wait for room; takes, clearing and switching off wake us.
        lock.Notify();
        if (timeoutMs < 0) {
            e = queue_.PushUnsafe(lock.GetUniqueLock(), std::move(item), Queue::BackProxy(),
                                  utils::tsq::OverflowPolicy::kWait, 0, false);
        } else {
            const long long left = deadline - utils::GetMonotonicTimeInMs();
            if (left <= 0) {
                refused_.fetch_add(1, std::memory_order_relaxed);
                return kFull;
            }
            e = queue_.PushUnsafe(lock.GetUniqueLock(), std::move(item), Queue::BackProxy(),
                                  utils::tsq::OverflowPolicy::kWaitFor, static_cast<unsigned>(left), false);
        }
    }
    if (e == utils::tsq::Error::kOk) memInUse_ += hint;
    if (e == utils::tsq::Error::kOverflow) refused_.fetch_add(1, std::memory_order_relaxed);
    return FromTsqError(e);
}

Error Group::Recv(ExecData& out) {
    {
        Queue::Lock lock(queue_);
        if (!lock.PopEnabled()) return kStopped;
        if (lock.Data().empty()) return kTimedOut;
        out = std::move(lock.Data().front());
        lock.Data().pop_front();
        const std::uint64_t hint = out.msg ? out.msg->GetSizeHint() : 0;
        memInUse_ = memInUse_ > hint ? memInUse_ - hint : 0;
    }
    out.group = shared_from_this();
    return kSuccess;
}

void Group::RunOverflowHandler(unsigned long maxCount, std::deque<ExecData>& queue,
                               const GroupParams::OverflowHandler& handler) {
    MsgContainer container(queue);
    const std::uint64_t hint = (current_ && current_->msg) ? current_->msg->GetSizeHint() : 0;
    const std::size_t length = queue.size();
    boost::optional<unsigned long> countExcess;
    boost::optional<unsigned long> memExcess;
    if (length >= maxCount) countExcess = static_cast<unsigned long>(length - maxCount + 1);
    if (memLimit_ && memInUse_ + hint > *memLimit_) memExcess = static_cast<unsigned long>(memInUse_ + hint - *memLimit_);
    if (!countExcess && !memExcess) return;
    try {
        handler(countExcess, memExcess, container);
        memInUse_ = container.EvalMemoryUsage();
    } catch (const std::exception& e) {
        queue.clear();
        memInUse_ = 0;
        MBUS_LOG_ERROR << "RunOverflowHandler" << ": " << "<" << GetLogTag() << "> " << "Got exception: " << e.what()
                       << ". Queue was cleared";
    }
}

bool Group::FitIntoMemoryLimit(const ExecData& item) const {
    if (!memLimit_) return true;
    const std::uint64_t hint = item.msg ? item.msg->GetSizeHint() : 0;
    return memInUse_ + hint <= *memLimit_;
}

Sbs::List::iterator Group::Add(const boost::shared_ptr<Sbs>& sbs) {
    auto pos = sbs_.insert(sbs_.end(), sbs);
    if (sbs_.size() == 1) {
        Queue::Lock lock(queue_);
        lock.Data().clear();
        memInUse_ = 0;
        lock.SetPushEnabled(true);
        lock.SetPopEnabled(true);
    }
    return pos;
}

void Group::SwitchOff(Queue::Lock& lock) {
    lock.Data().clear();
    memInUse_ = 0;
    lock.SetPushEnabled(false);
    lock.SetPopEnabled(false);
}

void Group::Remove(const boost::optional<Sbs::List::iterator>& pos) {
    if (!pos) return;
    sbs_.erase(*pos);
    if (sbs_.empty()) {
        Queue::Lock lock(queue_);
        SwitchOff(lock);
    }
}

Group::RegId Group::Invalidate() {
    RegId reg = reg_;
    reg_ = boost::none;
    Queue::Lock lock(queue_);
    SwitchOff(lock);
    return reg;
}

void Group::DisableAllSbs() const {
    for (const boost::shared_ptr<Sbs>& sbs : sbs_) sbs->ResetHandler();
}

std::string Group::GetLogTag() const {
    boost::shared_ptr<Context> ctx = context_.lock();
    return (ctx ? ctx->GetName() : std::string("[unknown_ctx]")) + "." + name_;
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
