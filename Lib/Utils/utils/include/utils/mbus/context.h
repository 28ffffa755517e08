// A bus context: a named consumer that owns a domain of groups, queues and
// subscriptions, and a state word through which posters on any thread and
// the context's single consumer meet without a lock on the hot path.
// Post may be called from any thread; GetData and RunHandler only by the one
// consumer; Cancel and Stop from any thread but the consumer's own (Stop
// waits for the consumer), serialised by the control lock. Handlers of one
// context never run at the same time.
//
// A context kind of another subsystem (made by a ContextParams factory):
// OnResume is called on a posting thread with the wait lock held and must only
// arrange for the consumer to run; the consumer calls GetData(item, kBecomeIdle)
// and RunHandler for each listed subscription while IsCancelled() is false;
// when GetData gives kTimedOut the context is idle and the next post calls
// OnResume again; OnStop must not return before the consumer is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <boost/weak_ptr.hpp>

#include "utils/condition_variable.h"
#include "utils/mbus/domain.h"
#include "utils/mbus/params.h"
#include "utils/mbus/result.h"
#include "utils/mutex.h"

namespace utils {
namespace mbus {

class MsgBus;

namespace detail {

class SysContext;

class Context : public boost::enable_shared_from_this<Context> {
public:
    enum State : std::uint32_t {
        kRunning = 1,
        kPending = 2,
        kWaiting = 4,
        kIdle = 8,
        kFinalizing = 16,
        kCancelled = 32,
        kStopped = 64,
    };
    enum : unsigned {
        kWaitForData = 1,  // GetData sleeps until something is posted or the context ends
        kBecomeIdle = 2,   // GetData makes the context idle when there is nothing
    };

    Context(const boost::string_view& name, const boost::string_view& fullName,
            const ContextParams& params, MsgBus* bus);
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void Setup(const GroupParams& params, const boost::shared_ptr<SysContext>& sys);

    boost::shared_ptr<Sbs> Subscribe(const SbsParams& params) { return domain_.Subscribe(params); }
    std::pair<Error, boost::shared_ptr<Group>> CreateGroup(const GroupParams& params) {
        return domain_.CreateGroup(params);
    }
    boost::shared_ptr<Group> GetDefaultGroup() const { return domain_.GetDefaultGroup(); }

    const std::string& GetName() const { return name_; }
    const std::string& GetLogTag() const { return domain_.GetLogTag(); }
    unsigned GetFlags() const { return flags_; }
    const boost::shared_ptr<SysContext>& GetSysContext() const { return sys_; }

    bool HasSubscriber(const boost::string_view& type) { return domain_.HasMatch(type); }
    void CollectPatterns(const boost::string_view& prefix, std::set<std::string>* out) {
        domain_.CollectPatterns(prefix, out);
    }
    Error Post(const boost::shared_ptr<Msg>& msg);
    Error Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Group>& group, int timeoutMs);
    Error Post(const boost::shared_ptr<Msg>& msg, const std::string& groupName, int timeoutMs);
    Error Post(const boost::shared_ptr<Msg>& msg, const boost::shared_ptr<Sbs>& sbs, int timeoutMs);
    Error OnMsgPosted(Error code);

    // 0 with an item, 2 without one, 8 when the context is not live.
    Error GetData(ExecData& out, unsigned flags);
    void RunHandler(const boost::weak_ptr<Sbs>& sbs, const boost::shared_ptr<Msg>& msg);
    Error Unsubscribe(boost::shared_ptr<Sbs>& sbs, bool stopNow);
    Error RemoveGroup(const boost::string_view& name, bool force);
    void UnregFromMsgBus();

    void Cancel();
    void Stop();
    Error StopIfEmpty();
    bool IsCancelled() const;
    State GetState() const { return static_cast<State>(state_.load()); }

    // Deleter of context shared pointers: stops, then destroys.
    static void Delete(Context* ctx);

protected:
    virtual void OnCancel() {}
    virtual void OnStop() {}
    virtual void OnResume() {}
    // Guards OnResume calls; a context kind may take it to read what OnResume set.
    utils::Mutex& WaitLock() { return waitLock_; }
    // For OnResume when it could not arrange for a consumer: the context is
    // idle again, so the next post tries once more.
    void ResumeFailed();

private:
    void CancelImpl();

    std::string name_;
    Domain domain_;
    std::atomic<std::uint32_t> state_{kIdle};
    unsigned flags_;
    utils::Mutex waitLock_;
    utils::Mutex controlLock_;
    utils::ConditionVariable cond_;
    boost::shared_ptr<SysContext> sys_;
    MsgBus* bus_;
};

}  // namespace detail
}  // namespace mbus
}  // namespace utils
