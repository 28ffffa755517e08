// One subscription of a bus context: a handler for a message-type pattern in
// one group. The handler runs under the subscription's own lock, so ResetHandler
// from another thread waits for a call in progress and no call starts after it.
// Registration data is changed only under the owning domain's exclusive lock.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <thread>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/mbus/params.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {
namespace detail {

class Context;
class Group;

class Sbs : public boost::enable_shared_from_this<Sbs> {
public:
    using List = std::list<boost::shared_ptr<Sbs>>;
    using RegId = boost::optional<List::iterator>;

    Sbs(const SbsParams& params, boost::weak_ptr<Context> context, const boost::weak_ptr<Group>& group);

    // Runs the handler once; an empty handler gives kEndSubscription. An
    // exception is logged and keeps the subscription.
    HandlerResult Handle(const boost::shared_ptr<Msg>& msg, const std::string& logTag);
    // Drops the handler, waiting for a call in progress; false when it was already gone.
    // Called by the handler itself (on the thread running it), it only marks the
    // subscription to end once the call has returned, and gives false.
    bool ResetHandler();

    void SetRegData(const RegId& pattern, const RegId& group) {
        patternReg_ = pattern;
        groupReg_ = group;
    }
    void ResetRegData() {
        patternReg_ = boost::none;
        groupReg_ = boost::none;
    }
    const RegId& GetPatternRegId() const { return patternReg_; }
    const RegId& GetGroupRegId() const { return groupReg_; }
    const std::string& GetMsgType() const { return type_; }
    boost::shared_ptr<Context> GetContext() const { return context_.lock(); }
    boost::shared_ptr<Group> GetGroup() const { return group_.lock(); }

private:
    MsgHandler handler_;
    RegId patternReg_;
    RegId groupReg_;
    utils::Mutex lock_;
    std::atomic<std::thread::id> runningOn_{};
    std::atomic<bool> endRequested_{false};
    std::string type_;
    boost::weak_ptr<Context> context_;
    boost::weak_ptr<Group> group_;
};

// True when the message type matches the pattern: equal, or beginning with
// the text before a final "*".
bool MatchPattern(const boost::string_view& pattern, const boost::string_view& type);

}  // namespace detail
}  // namespace mbus
}  // namespace utils
