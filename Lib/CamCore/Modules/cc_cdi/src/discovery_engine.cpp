#include <algorithm>
#include <future>
#include <map>
#include <mutex>

#include "cc_cdi/discovery/discovery.h"
#include "cc_cdi/discovery/engine.h"

#define DISC_LOG(sev, op) ORV_LOG(ccdll_discovery, ::orvlog::sev) << op << ": "


ORV_LOG_DEFINE_NAMED_LOGGER(ccdll_discovery, "ccdll_discovery")

namespace cc_discovery {

namespace {
std::mutex instanceMutex;
boost::weak_ptr<Discovery> instance;
std::mutex externalMutex;
ExternalDiscoveryQuery externalQuery;
}  // namespace

void SetExternalDiscoveryQuery(const ExternalDiscoveryQuery& query) {
    std::lock_guard<std::mutex> lock(externalMutex);
    externalQuery = query;
}

class Discovery::Private {
public:
    typedef std::promise<std::vector<discovery::BasicDevice>> Promise;

    ~Private() {
        factory->StopSearch();  // cancels a running search and waits for its completion
        factory.reset();
        if (pending) pending->set_exception(std::make_exception_ptr(std::runtime_error("discovery engine has gone")));
    }

    void RegisterAllDiscovery() {
        if (registered) return;
        registered = true;
        // The Dahua back-end comes from an external module, when one offers it.
        boost::shared_ptr<discovery::Discovery> dahua;
        {
            std::lock_guard<std::mutex> lock(externalMutex);
            if (externalQuery) dahua = externalQuery();
        }
        if (!dahua || !dahua->InitLibrary() || !factory->RegisterDiscovery(dahua))
            DISC_LOG(Warning, "RegisterAllDiscovery") << "Failed to initialize library: DahuaDiscovery";
        if (!factory->RegisterBuiltInDiscovery())
            DISC_LOG(Error, "RegisterAllDiscovery") << "Failed to initialize builtin discovery";
    }

    bool SearchAsync(bool clear) {
        if (running) return true;
        running = factory->AsyncSearchDevices([this] { AsyncHandler(); }, clear);
        return running;
    }

    void AsyncHandler() {
        std::shared_ptr<Promise> promise;
        DeviceLists lists;
        {
            std::lock_guard<std::recursive_mutex> lock(state);
            running = false;
            promise.swap(pending);
            lists = factory->GetAllDevicesUnmerged();
        }
        {
            std::lock_guard<std::mutex> lock(handlerLock);
            if (handler) handler(lists);
        }
        if (promise) promise->set_value(discovery::Factory::MergeAndMapDevices(lists));
    }

    std::recursive_mutex state;
    std::mutex handlerLock;
    bool registered = false;
    bool running = false;
    bool exclusive = false;
    Handler handler;
    std::shared_ptr<Promise> pending;
    std::shared_future<std::vector<discovery::BasicDevice>> pendingFuture;
    std::unique_ptr<discovery::Factory> factory{new discovery::Factory};
};

Discovery::Discovery() : d_(new Private) {}
Discovery::~Discovery() = default;

boost::shared_ptr<Discovery> Discovery::Instance() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    boost::shared_ptr<Discovery> engine = instance.lock();
    if (!engine) {
        engine.reset(new Discovery);
        instance = engine;
    }
    return engine;
}

boost::shared_ptr<Discovery> Discovery::InstanceIfCreated() {
    std::lock_guard<std::mutex> lock(instanceMutex);
    return instance.lock();
}

bool Discovery::SetHandler(const Handler& handler) {
    std::lock_guard<std::mutex> lock(d_->handlerLock);
    if (d_->handler) return false;
    d_->handler = handler;
    return true;
}

void Discovery::ClearHandler() {
    std::lock_guard<std::mutex> lock(d_->handlerLock);
    d_->handler.clear();
}

bool Discovery::Run() {
    std::lock_guard<std::recursive_mutex> lock(d_->state);
    d_->RegisterAllDiscovery();
    return d_->SearchAsync(true);
}

bool Discovery::Run(std::vector<discovery::BasicDevice>& devices) {
    std::shared_future<std::vector<discovery::BasicDevice>> future;
    {
        std::lock_guard<std::recursive_mutex> lock(d_->state);
        if (d_->exclusive) {
            DISC_LOG(Warning, "Run") << "ignore promised call because there is exclusive access";
            return false;
        }
        d_->RegisterAllDiscovery();
        const bool fresh = !d_->pending;
        std::shared_ptr<Private::Promise> promise = fresh ? std::make_shared<Private::Promise>() : d_->pending;
        if (fresh) d_->pendingFuture = promise->get_future().share();
        future = d_->pendingFuture;
        if (!d_->SearchAsync(false)) return false;
        if (fresh) d_->pending = promise;
    }
    DISC_LOG(Info, "Run") << "Wait merged result";
    try {
        devices = future.get();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Discovery::EnableExclusiveAccess(bool on) {
    std::lock_guard<std::recursive_mutex> lock(d_->state);
    d_->exclusive = on;
    if (on && d_->pending) {
        std::shared_ptr<Private::Promise> p;
        p.swap(d_->pending);
        p->set_exception(std::make_exception_ptr(std::runtime_error("exclusive access")));
        DISC_LOG(Info, "EnableExclusiveAccess") << "cancel promised call";
    }
}

void Discovery::Stop() { d_->factory->StopSearch(); }

discovery::Factory& Discovery::GetFactory() { return *d_->factory; }

}  // namespace cc_discovery
