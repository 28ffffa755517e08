#include "utils/mbus/sbs.h"

#include <exception>

#include "mbus_log.h"
#include "utils/mbus/msg.h"

namespace utils {
namespace mbus {
namespace detail {

bool MatchPattern(const boost::string_view& pattern, const boost::string_view& type) {
    if (!pattern.empty() && pattern.back() == '*') {
        const boost::string_view stem = pattern.substr(0, pattern.size() - 1);
        return type.size() >= stem.size() && type.substr(0, stem.size()) == stem;
    }
    return type == pattern;
}

Sbs::Sbs(const SbsParams& params, boost::weak_ptr<Context> context, const boost::weak_ptr<Group>& group)
    : handler_(params.GetHandler()), type_(params.GetMsgType()), context_(std::move(context)),
      group_(group) {}

HandlerResult Sbs::Handle(const boost::shared_ptr<Msg>& msg, const std::string& logTag) {
    utils::UniqueLock<utils::Mutex> lock(lock_);
    if (handler_.empty()) return kEndSubscription;
    runningOn_.store(std::this_thread::get_id());
    try {
        const HandlerResult r = handler_(msg);
        runningOn_.store(std::thread::id());
        return endRequested_.load() ? kEndSubscription : r;
    } catch (const std::exception& e) {
        runningOn_.store(std::thread::id());
        lock.Unlock();
        MBUS_LOG_ERROR << "Handle" << ": " << "<" << logTag << "> "
                       << "Invoke handler failed: exception: " << e.what() << ". Msg: " << msg->GetType();
    } catch (...) {
        runningOn_.store(std::thread::id());
        lock.Unlock();
        MBUS_LOG_ERROR << "Handle" << ": " << "<" << logTag << "> "
                       << "Invoke handler failed: unknown exception. Msg: " << msg->GetType();
    }
    return endRequested_.load() ? kEndSubscription : kKeepSubscription;
}

bool Sbs::ResetHandler() {
    if (runningOn_.load() == std::this_thread::get_id()) {
        // The handler is ending its own subscription: its lock is held by
        // this very call, so the end is carried out once it returns.
        endRequested_.store(true);
        return false;
    }
    MsgHandler old;
    {
        utils::LockGuard<utils::Mutex> lock(lock_);
        if (handler_.empty()) return false;
        old.swap(handler_);
    }
    // What the handler captured is released outside the lock.
    return true;
}

}  // namespace detail
}  // namespace mbus
}  // namespace utils
