#include <json/writer.h>

#include "koravel_rest/client.h"
#include "utils/async_task.h"
#include "utils/http_request_helpers.h"
#include "utils/manual_reset_event.h"
#include "utils/url.h"
#include "velmora/cloud.h"
#include "velmora/log.h"

namespace velmora {

Json::Value StripLocalSecrets(const Json::Value& config) {
    Json::Value out = config;
    if (!out.isObject()) return out;
    if (out["account"].isObject()) out["account"].removeMember("password");
    if (out["localView"].isObject()) {
        out["localView"].removeMember("password");
        out["localView"].removeMember("passwordHash");
    }
    if (out["system"].isObject()) out["system"].removeMember("removeServerCmd");
    return out;
}

struct CloudConfiguration::Private {
    boost::shared_ptr<utils::AsyncTaskResult> task;
    std::unique_ptr<utils::ManualResetEvent> stop{new utils::ManualResetEvent};
    int64_t uin = 0;
    std::string password;
    std::string apiUrl;
    std::string proxyUrl;
    Json::Value document;

    void StopUpload() {
        if (!task) return;
        stop->Set();
        task->Wait();
        task.reset();
        stop.reset(new utils::ManualResetEvent);
    }

    void Send() {
        VELMI_LOG(Debug) << "Sending configuration to the Cloud...";
        if (document.isNull()) {
            VELMI_LOG(Error) << "Couldn't push configutaion to the Cloud: config is empty!";
            return;
        }
        Json::FastWriter writer;
        const std::string text = writer.write(document);
        utils::HttpProxyInfo proxy;
        const bool useProxy = UsableProxy(proxyUrl, &proxy);
        if (!proxyUrl.empty() && !useProxy)
            VELMI_LOG(Warning) << "Warning: failed to parse HTTP proxy URL: " << utils::PrepareUrlForLogging(proxyUrl);
        for (;;) {
            if (stop->IsSet()) return;
            if (SendImpl(text, useProxy ? &proxy : nullptr)) return;
            stop->WaitFor(kRetryMs);
        }
    }

    bool SendImpl(const std::string& text, const utils::HttpProxyInfo* proxy) {
        try {
            koravel_rest::version3::Client client(proxy, apiUrl, utils::ModeAuto);
            client.PutConfiguration(uin, password, text, "json");
            VELMI_LOG(Debug) << "Sending configuration to the Cloud... OK";
            return true;
        } catch (const std::exception& e) {
            VELMI_LOG(Warning) << "Sending configuration to the Cloud... FAILED: " << e.what();
            return false;
        }
    }
};

CloudConfiguration::CloudConfiguration() : d_(new Private) {}

CloudConfiguration::~CloudConfiguration() { d_->StopUpload(); }

void CloudConfiguration::Stop() { d_->StopUpload(); }

void CloudConfiguration::Send(const Json::Value& config, const Settings& settings) {
    if (!settings.system.cloudConfig || settings.account.uin <= 0) {
        VELMI_LOG(Info) << "Cloud configuration is disabled: uin=" << settings.account.uin;
        return;
    }
    // The upload in progress reads the fields below: it ends first.
    d_->StopUpload();
    d_->uin = settings.account.uin;
    d_->password = settings.account.password;
    d_->apiUrl = settings.network.koravelApiUrl;
    d_->proxyUrl = settings.network.useHttpProxy ? settings.network.httpProxyUrl : std::string();
    d_->document = StripLocalSecrets(config);
    Private* p = d_.get();
    d_->task = utils::InvokeAsyncTask([p] { p->Send(); });
}

}  // namespace velmora
