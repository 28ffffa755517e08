// The runner's cloud account operations: the configuration copy sent to the
// cloud after each start, the restore of a configuration kept there, and the
// attach of the server to an account in one call.
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "utils/http_client.h"
#include "velmora/settings.h"

namespace koravel_rest {
namespace details {
class AsyncApiRequest;
}
}  // namespace koravel_rest

namespace velmora {

// Uploads the configuration document on a thread of its own, again every
// 15 minutes until it succeeds. Credentials and commands of the document
// ("account"."password", "localView"."password"/"passwordHash",
// "system"."removeServerCmd") stay on this machine.
class CloudConfiguration {
public:
    static constexpr unsigned kRetryMs = 900000;
    CloudConfiguration();
    ~CloudConfiguration();
    CloudConfiguration(const CloudConfiguration&) = delete;
    CloudConfiguration& operator=(const CloudConfiguration&) = delete;

    void Send(const Json::Value& config, const Settings& settings);
    // Ends an upload under way (after its request in flight, if any).
    void Stop();

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

// The API and proxy addresses a configuration's "network" section adds to
// those given: its proxy when it is switched on and none was given, its API
// address when it names one. The connection mode it names, when asked for.
void ApplyNetworkOverrides(const Json::Value& config, std::string* apiUrl, std::string* proxyUrl,
                           int* connectionMode = nullptr);
// The proxy of a non-empty proxy URL when it is usable (a host, a port
// 1..65535); false, *out empty, otherwise.
bool UsableProxy(const std::string& proxyUrl, utils::HttpProxyInfo* out);

// The document without what never leaves this machine.
Json::Value StripLocalSecrets(const Json::Value& config);

int RestoreCamCoreConfigFromCloud(const std::string& configPath, const std::string& login,
                                  const std::string& password, const std::string& token, const std::string& sections,
                                  const std::string& apiUrl, const std::string& proxyUrl);
int RestoreCamCoreConfigFromCloudInteractive(const std::string& configPath, const std::string& login,
                                             const std::string& password, const std::string& token,
                                             const std::string& sections, std::string apiUrl,
                                             const std::string& proxyUrl);

int PersonalizeCamCore(const std::string& configPath, const std::string& email, const std::string& serverName,
                       const std::string& iface, const std::string& instanceId, const std::string& extra,
                       const std::string& serialNumber, const std::string& serialNumberFormat,
                       const std::string& apiUrl, const std::string& proxyUrl, const std::string& deviceId,
                       Json::Value* document);
boost::shared_ptr<koravel_rest::details::AsyncApiRequest> StartAttach(
    const Json::Value& config, const std::string& email, const std::string& serverName, const std::string& iface,
    const std::string& instanceId, const std::string& extra, const std::string& serialNumber,
    const std::string& serialNumberFormat, const std::string& apiUrl, const std::string& proxyUrl,
    const std::string& deviceId, bool applyCertOptions = true);
int FinishAttach(const boost::shared_ptr<koravel_rest::details::AsyncApiRequest>& request, const std::string& email,
                 const std::string& serverName, Json::Value& config);
int PersonalizeHybrid(const std::string& iface, const std::string& instanceId, const std::string& extra,
                      const std::string& serialNumber, const std::string& serialNumberFormat,
                      const std::string& apiUrl, const std::string& proxyUrl, const std::string& deviceId,
                      Json::Value* document, const std::string& snapshotUrl, int downscale, bool autoBinarization);

}  // namespace velmora
