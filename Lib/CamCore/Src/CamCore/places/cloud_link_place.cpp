// The cloud link in its place: the relay client on the core's network
// kernel, started with the account when the server has one. Until the cloud
// session serves viewers, the link keeps the server online (login, control
// channel, pings, redirects, HTTP proxy) and closes every data connection
// right after its login.
#include <atomic>
#include <memory>
#include <mutex>

#include <NetworkKernel/NetworkKernelSSL.h>
#include <proxy_client/ProxyClient.h>
#include <proxy_client/ProxyClientProcessor.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "utils/legacy/ccdll_logger.h"
#include <orvlog/logger.h>

namespace CamCore {
namespace {

// Serves a logged-in data connection by closing it: no viewer is served yet.
class ClosingProcessor : public CProxyClientProcessorBase {
public:
    int OnSwitch(CConnectionData*) override {
        if (m_lpOwner) m_lpOwner->CloseConnection();
        return 1;
    }
    int OnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int) override { return 0; }
    int OnSendOperationComplete(CConnectionData*) override { return 1; }
    void OnClosingConnection(CConnectionData*) override {}
};

class CloudLinkClient : public CProxyClientBase {
public:
    CProxyClientProcessorBase* AllocUserProxyClientProcessor() override { return new ClosingProcessor(); }
    void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* p) override { delete p; }
    int GetProxyClientType() override { return 115; }
};

class CloudLinkPlace : public CoreModule, public CloudLinkService, public CCallbackStopComplete {
public:
    bool Create(const CoreContext& ctx) override {
        app_ = ctx.app;
        settings_ = ctx.settings;
        return true;
    }
    void Destroy(const CoreContext&) override {
        std::function<void()> none;
        StopLink(none);
    }

    int StartLink(int64_t uin, const std::string& password, int maxConnections, int connectionMode) override {
        CNetworkKernelSSL* kernel = Kernel();
        if (!kernel) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CloudLinkPlace::StartLink: no network kernel; the link stays off";
            return 0;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return 1;
        if (!client_) client_.reset(new CloudLinkClient());
        // The facade has already applied "CamCoreRemote.txt" to the settings.
        if (settings_) {
            client_->Address().Init(nullptr, settings_->proxyHost.c_str(), settings_->proxyPort);
            NETWORK_PROXY_SETTINGS& proxy = client_->ProxySettings();
            CNetworkProxyConnect::ResetProxySettings(&proxy);
            if (settings_->useHttpProxy) {
                proxy.proxyType = 1;
                proxy.proxyHostName = settings_->httpProxyHost;
                proxy.proxyHostPort = settings_->httpProxyPort;
                proxy.proxyLogin = settings_->httpProxyLogin;
                proxy.proxyPassword = settings_->httpProxyPassword;
            }
        }
        const unsigned max = maxConnections > 0 ? static_cast<unsigned>(maxConnections) : 199u;
        if (!client_->Start(uin, password.c_str(), max, utils::ConnectionMode(connectionMode), kernel)) return 0;
        running_ = true;
        return 1;
    }

    void StopLink(const std::function<void()>& done) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_ || !client_) {
                if (done) done();
                return;
            }
            running_ = false;
            done_ = done;
        }
        client_->Stop(this, 1);
    }

    void OnCallbackStopComplete(unsigned int) override {
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done.swap(done_);
        }
        if (done) done();
    }

    bool IsConnected() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ && client_ && client_->IsMainLoggedIn();
    }

private:
    CNetworkKernelSSL* Kernel() const {
        if (!app_) return nullptr;
        auto* s = dynamic_cast<NetworkKernelService*>(app_->GetModule(Place::kNetworkKernel).get());
        return s ? s->GetNetworkKernel() : nullptr;
    }

    CMainApp* app_ = nullptr;
    Settings* settings_ = nullptr;
    mutable std::mutex mutex_;
    std::unique_ptr<CloudLinkClient> client_;
    bool running_ = false;
    std::function<void()> done_;
};

const BuiltInModule kCloudLink(Place::kCloudSession,
                               [](const CoreContext&) { return std::make_shared<CloudLinkPlace>(); });

}  // namespace
}  // namespace CamCore
