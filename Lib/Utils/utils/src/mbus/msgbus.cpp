#include "utils/mbus/msgbus.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <boost/bind/bind.hpp>

#include "mbus_log.h"
#include "sys_context.h"
#include "utils/async_task.h"
#include "utils/mbus/context.h"
#include "utils/mbus/group.h"
#include "utils/mbus/thread_context.h"
#include "utils/mutex.h"
#include "utils/threadsafe_queue.h"

namespace utils {
namespace mbus {

namespace {
const char* const kBusSystemContextName = "!system";
}  // namespace

class MsgBus::Private {
public:
    using ContextPtr = boost::shared_ptr<detail::Context>;
    // The place of a post to one subscription in the broadcast queue, while
    // broadcasts are on their way: the poster waits until the dispatcher has
    // handed on every broadcast queued before it, then delivers the message
    // itself, so that an answer meant for one handler never overtakes them,
    // and a full group makes the poster wait as its time-out allows, never
    // the dispatcher.
    struct Fence {
        std::mutex lock;
        std::condition_variable cv;
        bool reached = false;
        bool abandoned = false;
        void Set(bool* flag) {
            {
                std::lock_guard<std::mutex> l(lock);
                *flag = true;
            }
            cv.notify_one();
        }
    };
    // A broadcast, or a fence.
    struct Delivery {
        boost::shared_ptr<Msg> msg;
        std::shared_ptr<Fence> fence;
        MsgParams::RefusedHandler onRefused;
    };
    using BcastQueue = utils::tsq::ThreadsafeQueue<Delivery>;

    Private(const boost::string_view& name, MsgBus* owner);
    ~Private();

    std::pair<Error, ContextPtr> CreateContextUnsafe(const ContextParams& params, const GroupParams& group);
    ContextPtr CreateOrGetContextUnsafe(const SbsParams& params);
    std::pair<Error, ContextPtr> GetContextUnsafe(const std::string& name) const;
    std::pair<Error, ContextPtr> GetContext(const std::string& name) const;
    std::pair<Error, ContextPtr> GetContext(const boost::string_view& name) const {
        return GetContext(std::string(name.data(), name.size()));
    }
    void DispatchQueue();
    // Removes the entry only while it still holds this context, so that a
    // late removal never takes out a newer context of the same name.
    void UnregIfSame(const ContextPtr& ctx) {
        ContextPtr released;
        utils::LockGuard<utils::ThreadMutex> lock(registryLock);
        if (stopped) return;
        auto it = registry.find(ctx->GetName());
        if (it == registry.end() || it->second != ctx) return;
        released.swap(it->second);
        registry.erase(it);
    }
    std::string FullName(const std::string& contextName) const {
        return name.empty() ? contextName : name + "." + contextName;
    }

    std::string name;
    mutable utils::ThreadMutex registryLock;
    utils::ThreadMutex stopLock;
    std::unordered_map<std::string, ContextPtr> registry;
    boost::shared_ptr<detail::SysContext> sysContext;
    boost::shared_ptr<utils::AsyncTaskResult> dispatchTask;
    unsigned long long counter = 0;
    BcastQueue bcastQueue;
    // Broadcasts queued or being handed on; none: a post to one subscription
    // goes straight to it.
    std::atomic<unsigned long> broadcastsOnTheirWay{0};
    bool stopped = false;
    MsgBus* owner;
};

MsgBus::Private::Private(const boost::string_view& n, MsgBus* o)
    : name(n.data(), n.size()),
      sysContext(new detail::SysContext(name.empty() ? std::string(kBusSystemContextName)
                                                      : name + "." + kBusSystemContextName)),
      bcastQueue(std::numeric_limits<unsigned long>::max(), true, true), owner(o) {}

MsgBus::Private::~Private() = default;

std::pair<Error, MsgBus::Private::ContextPtr> MsgBus::Private::CreateContextUnsafe(const ContextParams& params,
                                                                                  const GroupParams& group) {
    if (stopped) return {kStopped, {}};
    std::string ctxName = params.GetName();
    if (params.GetFlags() & ContextParams::kUniqueName) {
        ctxName = detail::MakeUniqueName(ctxName, counter++);
    } else if (ctxName.empty() || ctxName.compare(0, 1, detail::kAutoUniqueNamePrefix) == 0) {
        return {kInvalidName, {}};
    }
    if (registry.count(ctxName)) return {kAlreadyExists, {}};
    const std::string fullName = FullName(ctxName);
    ContextPtr ctx;
    if (params.GetFactory()) {
        ctx = params.GetFactory()(ctxName, fullName, params, owner);
        if (!ctx) return {kFailed, {}};
    } else {
        ctx.reset(new detail::ThreadContext(ctxName, fullName, params, owner), &detail::Context::Delete);
    }
    ctx->Setup(group, sysContext);
    registry.emplace(ctxName, ctx);
    MBUS_LOG_DEBUG << "CreateContextUnsafe" << ": " << "<" << name << "> " << "Context '" << ctxName
                   << "' registered";
    return {kSuccess, ctx};
}

MsgBus::Private::ContextPtr MsgBus::Private::CreateOrGetContextUnsafe(const SbsParams& params) {
    if (params.GetFlags() & (SbsParams::kOwnContext | SbsParams::kSharedContext)) {
        const ContextParams cp(params.GetContextName(), ContextParams::kThreadContext,
                               ContextParams::kRemoveWhenEmpty | ContextParams::kUniqueName);
        const GroupParams gp(params.GetGroupName(), 200ul, GroupParams::kUnlimited, GroupParams::kRefuse,
                             GroupParams::OverflowHandler(),
                             GroupParams::kRemoveWhenUnused | GroupParams::kUniqueName,
                             GroupParams::kPriorityNormal);
        std::pair<Error, ContextPtr> r = CreateContextUnsafe(cp, gp);
        if (r.first != kSuccess) {
            MBUS_LOG_ERROR << "CreateOrGetContextUnsafe" << ": " << "<" << name << "> "
                           << "Failed to create auto context: error " << static_cast<int>(r.first);
            return {};
        }
        return r.second;
    }
    std::pair<Error, ContextPtr> r = GetContextUnsafe(params.GetContextName());
    if (!r.second) {
        MBUS_LOG_ERROR << "CreateOrGetContextUnsafe" << ": " << "<" << name << "> " << "Context '"
                       << params.GetContextName() << "' not found";
    }
    return r.second;
}

std::pair<Error, MsgBus::Private::ContextPtr> MsgBus::Private::GetContextUnsafe(const std::string& n) const {
    if (stopped) return {kStopped, {}};
    auto it = registry.find(n);
    if (it == registry.end()) return {kNotFound, {}};
    return {kSuccess, it->second};
}

std::pair<Error, MsgBus::Private::ContextPtr> MsgBus::Private::GetContext(const std::string& n) const {
    utils::LockGuard<utils::ThreadMutex> lock(registryLock);
    return GetContextUnsafe(n);
}

void MsgBus::Private::DispatchQueue() {
    for (;;) {
        Delivery d;
        if (!bcastQueue.PopFront(&d)) return;
        if (d.fence) {
            d.fence->Set(&d.fence->reached);
            continue;
        }
        bool refused = false;
        {
            utils::LockGuard<utils::ThreadMutex> lock(registryLock);
            for (auto& entry : registry) {
                if (stopped) return;
                const Error e = entry.second->Post(d.msg);
                if (e == kPostFailed || e == kPartiallyPosted) refused = true;
            }
        }
        --broadcastsOnTheirWay;
        if (refused && d.onRefused) {
            try {
                d.onRefused(d.msg);
            } catch (const std::exception& e) {
                MBUS_LOG_ERROR << "DispatchQueue" << ": " << "<" << name << "> "
                               << "the refusal handler of " << d.msg->GetType() << " threw: " << e.what();
            }
        }
    }
}

MsgBus::MsgBus(const boost::string_view& name) : d_(new Private(name, this)) {
    d_->dispatchTask = utils::InvokeAsyncTask(boost::bind(&Private::DispatchQueue, d_.get()));
}

MsgBus::~MsgBus() { Stop(); }

void MsgBus::Stop() {
    utils::LockGuard<utils::ThreadMutex> stopLock(d_->stopLock);
    {
        utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
        if (d_->stopped) return;
        d_->stopped = true;
    }
    // The dispatcher takes nothing more from here on. A poster waiting at a
    // fence it will never reach is let go now, before the contexts' stops
    // below wait for their handlers: a handler may be that poster.
    std::deque<Private::Delivery> dropped;
    {
        Private::BcastQueue::Lock lock(d_->bcastQueue);
        lock.SetPopEnabled(false);
        lock.SetPushEnabled(false);
        for (Private::Delivery& d : lock.Data())
            if (d.fence) d.fence->Set(&d.fence->abandoned);
        dropped.swap(lock.Data());
    }
    // Outside the queue's lock: a message's end may post again.
    dropped.clear();
    d_->sysContext->Cancel();
    // Once stopped, the registry does not change until it is cleared below.
    for (auto& entry : d_->registry) entry.second->Cancel();
    for (auto& entry : d_->registry) entry.second->Stop();
    d_->sysContext->Stop();
    if (d_->dispatchTask) d_->dispatchTask->Wait();
    std::unordered_map<std::string, Private::ContextPtr> contexts;
    {
        utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
        contexts.swap(d_->registry);
    }
    // The contexts are released here, outside the registry lock.
}

Result MsgBus::CreateContext(const ContextParams& params, const GroupParams& group, Addr* address) {
    utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
    std::pair<Error, Private::ContextPtr> r = d_->CreateContextUnsafe(params, group);
    if (r.first == kSuccess && address) {
        boost::shared_ptr<detail::Group> def = r.second->GetDefaultGroup();
        *address = Addr(r.second->GetName(), def ? def->GetName() : std::string());
    }
    return r.first;
}

Result MsgBus::CreateContext(const boost::string_view& name, const boost::optional<unsigned long>& countLimit,
                             GroupParams::OverflowPolicy policy, const GroupParams::OverflowHandler& handler) {
    const GroupParams gp(GroupParams::GetDefaultName(), countLimit, GroupParams::kUnlimited, policy, handler, 0,
                         GroupParams::kPriorityNormal);
    return CreateContext(ContextParams(name, ContextParams::kThreadContext, 0), gp, nullptr);
}

Result MsgBus::CreateContext(const boost::string_view& name, const GroupParams& group, Addr* address) {
    return CreateContext(ContextParams(name, ContextParams::kThreadContext, 0), group, address);
}

Result MsgBus::RemoveContext(const boost::string_view& name, bool force) {
    std::pair<Error, Private::ContextPtr> r = d_->GetContext(name);
    if (!r.second) return r.first;
    if (force) {
        r.second->Stop();
    } else if (r.second->StopIfEmpty() != kSuccess) {
        return kNotEmpty;
    }
    d_->UnregIfSame(r.second);
    return kSuccess;
}

void MsgBus::UnregContext(const std::string& name) {
    Private::ContextPtr released;
    utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
    if (d_->stopped) return;
    auto it = d_->registry.find(name);
    if (it == d_->registry.end()) return;
    released.swap(it->second);
    d_->registry.erase(it);
}

Result MsgBus::CreateGroup(const boost::string_view& context, const GroupParams& params, std::string* name) {
    std::pair<Error, Private::ContextPtr> r = d_->GetContext(context);
    if (!r.second) return r.first;
    std::pair<Error, boost::shared_ptr<detail::Group>> g = r.second->CreateGroup(params);
    if (g.first == kSuccess && name) *name = g.second->GetName();
    return g.first;
}

Result MsgBus::RemoveGroup(const boost::string_view& context, const boost::string_view& group, bool force) {
    std::pair<Error, Private::ContextPtr> r = d_->GetContext(context);
    if (!r.second) return r.first;
    return r.second->RemoveGroup(group, force);
}

SbsId MsgBus::Subscribe(const SbsParams& params, bool owning) {
    std::vector<SbsParams> batch(1, params);
    std::vector<SbsId> ids;
    if (Subscribe(batch, &ids, owning) != kSuccess || ids.empty()) return SbsId();
    return std::move(ids.front());
}

Result MsgBus::Subscribe(const std::vector<SbsParams>& params, std::vector<SbsId>* ids, bool owning) {
    std::vector<SbsId> made;
    made.reserve(params.size());
    utils::UniqueLock<utils::ThreadMutex> lock(d_->registryLock);
    if (d_->stopped) return kStopped;
    try {
        Private::ContextPtr shared;
        for (const SbsParams& p : params) {
            Private::ContextPtr ctx;
            const bool autoCtx = (p.GetFlags() & (SbsParams::kOwnContext | SbsParams::kSharedContext)) != 0;
            if (p.GetFlags() & SbsParams::kSharedContext) {
                if (!shared) {
                    shared = d_->CreateOrGetContextUnsafe(p);
                    ctx = shared;
                } else {
                    ctx = shared;
                    if (!p.GetGroupName().empty()) {
                        const GroupParams gp(p.GetGroupName(), 200ul, GroupParams::kUnlimited, GroupParams::kRefuse,
                                             GroupParams::OverflowHandler(), GroupParams::kRemoveWhenUnused,
                                             GroupParams::kPriorityNormal);
                        const Error e = shared->CreateGroup(gp).first;
                        if (e != kSuccess && e != kAlreadyExists) ctx.reset();
                    }
                }
            } else {
                ctx = d_->CreateOrGetContextUnsafe(p);
            }
            if (!ctx) throw std::runtime_error("failed to setup context '" + p.GetContextName() + "'");
            boost::shared_ptr<detail::Sbs> sbs = ctx->Subscribe(p);
            if (!sbs) {
                if (autoCtx) {
                    const std::string ctxName = ctx->GetName();
                    if (ctx == shared) shared.reset();
                    ctx.reset();
                    lock.Unlock();
                    RemoveContext(ctxName, true);
                }
                throw std::runtime_error("failed to register handler for context '" + p.GetContextName() + "'");
            }
            made.emplace_back(boost::weak_ptr<detail::Sbs>(sbs), owning);
        }
    } catch (const std::exception& e) {
        lock.Unlock();
        MBUS_LOG_ERROR << "Subscribe" << ": " << "<" << d_->name << "> " << "RegisterHandlers() failed: " << e.what();
        for (SbsId& id : made) id.Unsubscribe();
        return kFailed;
    }
    made.swap(*ids);
    lock.Unlock();
    made.clear();  // owning handles held before end their subscriptions here
    return kSuccess;
}

void MsgBus::Unsubscribe(SbsId& id) { id.Unsubscribe(); }

void MsgBus::Unsubscribe(std::vector<SbsId>& ids) {
    for (SbsId& id : ids) id.Unsubscribe();
}

Result MsgBus::Post(const boost::shared_ptr<Msg>& msg, const MsgParams& params) {
    if (!msg) return kFailed;
    if (params.GetDelay() != 0) {
        {
            utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
            if (d_->stopped) return kStopped;
        }
        return d_->sysContext->PostLater(msg, params.GetDelay(), this, params.GetAddr());
    }
    const Addr& addr = params.GetAddr();
    if (addr.IsBroadcast()) {
        Private::Delivery d;
        d.msg = msg;
        d.onRefused = params.GetOnRefused();
        ++d_->broadcastsOnTheirWay;
        const Error e =
            detail::FromTsqError(d_->bcastQueue.PushBack(std::move(d), utils::tsq::OverflowPolicy::kFail, 0));
        if (e != kSuccess) --d_->broadcastsOnTheirWay;
        return e;
    }
    if (addr.IsSubscription()) {
        if (d_->broadcastsOnTheirWay.load() != 0) {
            Private::Delivery d;
            d.fence = std::make_shared<Private::Fence>();
            const std::shared_ptr<Private::Fence> fence = d.fence;
            const Error e =
                detail::FromTsqError(d_->bcastQueue.PushBack(std::move(d), utils::tsq::OverflowPolicy::kFail, 0));
            if (e != kSuccess) return e;
            std::unique_lock<std::mutex> lock(fence->lock);
            fence->cv.wait(lock, [&fence] { return fence->reached || fence->abandoned; });
            if (fence->abandoned) return kStopped;
        }
        // An ended subscription takes nothing, as a context without a match.
        boost::shared_ptr<detail::Sbs> sbs = addr.GetSubscription().lock();
        boost::shared_ptr<detail::Context> ctx = sbs ? sbs->GetContext() : nullptr;
        return ctx ? ctx->Post(msg, sbs, params.GetTimeout()) : kSuccess;
    }
    std::pair<Error, Private::ContextPtr> r = d_->GetContext(addr.GetContext());
    if (!r.second) return r.first;
    // The address's own strings are looked up as they are: a post to a named
    // group copies no name.
    const std::string& group = addr.GetGroup();
    if (group.empty()) return r.second->Post(msg);
    return r.second->Post(msg, group, params.GetTimeout());
}

bool MsgBus::HasSubscriber(const boost::string_view& type) const {
    utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
    if (d_->stopped) return false;
    for (const auto& entry : d_->registry)
        if (entry.second->HasSubscriber(type)) return true;
    return false;
}

std::vector<std::string> MsgBus::SubscribedPatterns(const boost::string_view& prefix) const {
    std::set<std::string> patterns;
    utils::LockGuard<utils::ThreadMutex> lock(d_->registryLock);
    if (!d_->stopped)
        for (const auto& entry : d_->registry) entry.second->CollectPatterns(prefix, &patterns);
    return std::vector<std::string>(patterns.begin(), patterns.end());
}

Result MsgBus::Post(const boost::string_view& type, const MsgParams& params) {
    return Post(MakeMsg(type, boost::blank(), params), params);
}

}  // namespace mbus
}  // namespace utils
