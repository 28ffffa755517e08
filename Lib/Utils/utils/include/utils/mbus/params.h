// Parameters of posts, subscriptions, message groups and contexts.
// Plain values filled through chainable setters; the bus copies what it keeps,
// so a caller may reuse or destroy them as soon as a call returns.
#pragma once

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>

#include "utils/mbus/addr.h"

namespace utils {
namespace mbus {

class Msg;
class MsgBus;
class MsgContainer;
class ContextParams;
namespace detail {
class Context;
}

enum HandlerResult : std::int32_t {
    kKeepSubscription = 0,
    kEndSubscription = 1,  // the bus ends this subscription after the call
};

using MsgHandler = boost::function<HandlerResult(const boost::shared_ptr<Msg>&)>;

class MsgParams {
public:
    enum : unsigned { kMutable = 1 };
    using RefusedHandler = boost::function<void(const boost::shared_ptr<Msg>&)>;

    MsgParams() = default;

    MsgParams& SetRespType(const boost::string_view& type) {
        respType_.assign(type.data(), type.size());
        return *this;
    }
    MsgParams& SetAddr(const Addr& addr) {
        addr_ = addr;
        return *this;
    }
    MsgParams& SetAddr(const boost::string_view& context, const boost::string_view& group) {
        addr_ = Addr(context, group);
        return *this;
    }
    MsgParams& SetRespAddr(const Addr& addr) {
        respAddr_ = addr;
        return *this;
    }
    MsgParams& SetRespAddr(const boost::string_view& context, const boost::string_view& group) {
        respAddr_ = Addr(context, group);
        return *this;
    }
    MsgParams& SetFlags(unsigned flags) {
        flags_ = flags;
        return *this;
    }
    MsgParams& SetMutable() {
        flags_ |= kMutable;
        return *this;
    }
    // Milliseconds a post to a named group may wait for room: 0 none, < 0 no limit.
    MsgParams& SetTimeout(int ms) {
        timeout_ = ms;
        return *this;
    }
    // Non-zero: the system context posts the message once the delay has passed.
    MsgParams& SetDelay(unsigned ms) {
        delay_ = ms;
        return *this;
    }
    // A broadcast without delay: called once, on the bus's dispatch thread,
    // when a context whose subscription matches has no room for the message
    // (a group of it refused it), so that the poster can answer for what will
    // not run there. It must not post to a subscription's own address, which
    // would wait for that same thread.
    MsgParams& SetOnRefused(const RefusedHandler& h) {
        onRefused_ = h;
        return *this;
    }

    const std::string& GetRespType() const { return respType_; }
    const Addr& GetRespAddr() const { return respAddr_; }
    const Addr& GetAddr() const { return addr_; }
    unsigned GetFlags() const { return flags_; }
    bool IsMutable() const { return (flags_ & kMutable) != 0; }
    int GetTimeout() const { return timeout_; }
    unsigned GetDelay() const { return delay_; }
    const RefusedHandler& GetOnRefused() const { return onRefused_; }

private:
    std::string respType_;
    Addr respAddr_;
    Addr addr_;
    unsigned flags_ = 0;
    int timeout_ = 0;
    unsigned delay_ = 0;
    RefusedHandler onRefused_;
};

class SbsParams {
public:
    using handler = MsgHandler;
    enum : unsigned {
        kOwnContext = 1,     // a new automatic context for this subscription
        kSharedContext = 2,  // one automatic context shared by the batch entries with this bit
    };

    SbsParams() = default;
    SbsParams(const boost::string_view& type, const boost::string_view& context, const handler& h,
              unsigned flags)
        : type_(type.data(), type.size()), context_(context.data(), context.size()), handler_(h),
          flags_(flags) {}
    SbsParams(const boost::string_view& type, const boost::string_view& context,
              const boost::string_view& group, const handler& h, unsigned flags)
        : type_(type.data(), type.size()), context_(context.data(), context.size()),
          group_(group.data(), group.size()), handler_(h), flags_(flags) {}

    // The type pattern and the handler are set; the context name plays no part.
    bool IsValid() const { return !type_.empty() && !handler_.empty(); }

    SbsParams& SetMsgType(const boost::string_view& v) {
        type_.assign(v.data(), v.size());
        return *this;
    }
    SbsParams& SetContextName(const boost::string_view& v) {
        context_.assign(v.data(), v.size());
        return *this;
    }
    SbsParams& SetGroupName(const boost::string_view& v) {
        group_.assign(v.data(), v.size());
        return *this;
    }
    SbsParams& SetHandler(const handler& h) {
        handler_ = h;
        return *this;
    }
    SbsParams& SetFlags(unsigned flags) {
        flags_ = flags;
        return *this;
    }

    const std::string& GetMsgType() const { return type_; }
    const std::string& GetContextName() const { return context_; }
    const std::string& GetGroupName() const { return group_; }
    const handler& GetHandler() const { return handler_; }
    unsigned GetFlags() const { return flags_; }

private:
    std::string type_;
    std::string context_;
    std::string group_;
    handler handler_;
    unsigned flags_ = 0;
};

class GroupParams {
public:
    enum OverflowPolicy : std::uint32_t {
        kRefuse = 0,         // the post fails with kFull (or waits, as its timeout allows)
        kReplaceNewest = 1,  // the new message replaces the newest queued one
        kDropOldest = 2,     // the oldest queued message is dropped
    };
    enum Priority : std::uint32_t {
        kPriorityHigh = 0,
        kPriorityNormal = 1,  // groups made by the bus itself
    };
    enum : unsigned {
        kRemoveWhenUnused = 1,  // removed with its last subscription
        kUniqueName = 2,        // the name is a stem of a generated unique name
    };
    // Called before queueing a message that would exceed a limit: count excess,
    // memory excess (each present only when exceeded) and the pending messages.
    using OverflowHandler = boost::function<void(boost::optional<unsigned long>,
                                                 boost::optional<unsigned long>, MsgContainer&)>;

    static const boost::optional<unsigned long> kUnlimited;

    GroupParams(const boost::string_view& name, boost::optional<unsigned long> countLimit,
                boost::optional<unsigned long> memoryLimit, OverflowPolicy policy,
                const OverflowHandler& handler, unsigned flags, Priority priority)
        : name_(name.data(), name.size()), countLimit_(countLimit), memoryLimit_(memoryLimit),
          policy_(policy), handler_(handler), flags_(flags), priority_(priority) {}

    static boost::string_view GetDefaultName() { return "default"; }

    GroupParams& SetName(const boost::string_view& v) {
        name_.assign(v.data(), v.size());
        return *this;
    }
    GroupParams& SetMsgCountLimit(const boost::optional<unsigned long>& v) {
        countLimit_ = v;
        return *this;
    }
    GroupParams& SetMsgMemoryLimit(const boost::optional<unsigned long>& v) {
        memoryLimit_ = v;
        return *this;
    }
    GroupParams& SetOverflowPolicy(OverflowPolicy v) {
        policy_ = v;
        return *this;
    }
    GroupParams& SetOverflowHandler(const OverflowHandler& v) {
        handler_ = v;
        return *this;
    }
    GroupParams& SetFlags(unsigned v) {
        flags_ = v;
        return *this;
    }
    GroupParams& SetPriority(Priority v) {
        priority_ = v;
        return *this;
    }

    const std::string& GetName() const { return name_; }
    const boost::optional<unsigned long>& GetMsgCountLimit() const { return countLimit_; }
    const boost::optional<unsigned long>& GetMsgMemoryLimit() const { return memoryLimit_; }
    OverflowPolicy GetOverflowPolicy() const { return policy_; }
    const OverflowHandler& GetOverflowHandler() const { return handler_; }
    unsigned GetFlags() const { return flags_; }
    Priority GetPriority() const { return priority_; }

private:
    std::string name_;
    boost::optional<unsigned long> countLimit_;
    boost::optional<unsigned long> memoryLimit_;
    OverflowPolicy policy_;
    OverflowHandler handler_;
    unsigned flags_;
    Priority priority_;
};

class ContextParams {
public:
    enum Type : std::uint32_t { kThreadContext = 0 };
    enum : unsigned {
        kRemoveWhenEmpty = 1,  // stops and leaves the bus when its last group goes
        kUniqueName = 2,       // the name is a stem of a generated unique name
    };
    using Factory = boost::function<boost::shared_ptr<detail::Context>(
        boost::string_view name, boost::string_view fullName, const ContextParams&, MsgBus*)>;
    using factory = Factory;

    ContextParams(const boost::string_view& name, Type type, unsigned flags)
        : name_(name.data(), name.size()), type_(type), flags_(flags) {}
    ContextParams(const boost::string_view& name, const Factory& f, unsigned flags)
        : name_(name.data(), name.size()), type_(kThreadContext), flags_(flags), factory_(f) {}

    ContextParams& SetName(const boost::string_view& v) {
        name_.assign(v.data(), v.size());
        return *this;
    }
    ContextParams& SetType(Type v) {
        type_ = v;
        return *this;
    }
    ContextParams& SetFlags(unsigned v) {
        flags_ = v;
        return *this;
    }
    ContextParams& SetFactory(const Factory& v) {
        factory_ = v;
        return *this;
    }

    const std::string& GetName() const { return name_; }
    Type GetType() const { return type_; }
    unsigned GetFlags() const { return flags_; }
    const Factory& GetFactory() const { return factory_; }

private:
    std::string name_;
    Type type_;
    unsigned flags_;
    Factory factory_;
};

namespace detail {

// Prefix reserved for generated context and group names.
extern const char* const kAutoUniqueNamePrefix;

// "@<stem>-<n>".
std::string MakeUniqueName(const boost::string_view& stem, unsigned long long n);

}  // namespace detail

}  // namespace mbus
}  // namespace utils
