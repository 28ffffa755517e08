// The network kernel in its place: made with the core for up to 199 inbound
// and the settings' number of relay connections, with the settings' cipher
// list, started with a watchdog (10 s answer limit, 15 s ping period). At
// stop the watchdog goes first, then the kernel stops and is destroyed.
#include <mutex>

#include <NetworkKernel/NetworkKernelSSL.h>
#include <NetworkKernel/NkWatchdog.h>

#include "CamCore/module_places.h"

namespace CamCore {
namespace {

class NetworkKernelPlace : public CoreModule, public NetworkKernelService {
public:
    bool Create(const CoreContext& ctx) override {
        const int outputs = ctx.settings && ctx.settings->proxyMaxConnections > 0 ? ctx.settings->proxyMaxConnections : 199;
        if (!kernel_.Create(199, static_cast<unsigned>(outputs), 1)) return false;
        kernel_.SetSslCipherList(ctx.settings ? ctx.settings->sslCipherList : std::string());
        created_ = true;
        return true;
    }
    bool Start(const CoreContext&) override {
        if (!kernel_.Start()) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        watchdog_ = CNetworkKernelWatchdog::Start(&kernel_, 10, 15, boost::function<void()>());
        started_ = true;
        return true;
    }
    void Stop(const CoreContext&) override {
        boost::shared_ptr<CNetworkKernelWatchdog> watchdog;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watchdog.swap(watchdog_);
            started_ = false;
        }
        // The watchdog pings the kernel: it must not outlive the kernel's run.
        watchdog.reset();
        kernel_.Stop();
    }
    void Destroy(const CoreContext& ctx) override {
        if (started_) Stop(ctx);
        if (created_) kernel_.Destroy();
        created_ = false;
    }
    CNetworkKernelSSL* GetNetworkKernel() override { return created_ ? &kernel_ : nullptr; }

private:
    CNetworkKernelSSL kernel_;
    std::mutex mutex_;
    boost::shared_ptr<CNetworkKernelWatchdog> watchdog_;
    bool created_ = false;
    bool started_ = false;
};

const BuiltInModule kNetworkKernel(Place::kNetworkKernel,
                                   [](const CoreContext&) { return std::make_shared<NetworkKernelPlace>(); });

}  // namespace
}  // namespace CamCore
