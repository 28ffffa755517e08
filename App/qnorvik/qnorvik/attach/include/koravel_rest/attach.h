// What an attach of the server to a cloud account needs and returns, and
// the attach request ("public/roster") run on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>
#include <json/value.h>

#include "koravel_rest/rest.h"
#include "utils/http_client.h"

namespace koravel_rest {
namespace attach {

struct ConnectionParams {
    bool UpdateFromConfig(const Json::Value& config);
    bool UpdateApiUrl(const Json::Value& config);
    bool UpdateHttpProxy(const Json::Value& config);
    bool UpdateConnectionMode(const Json::Value& config);
    bool SetApiUrl(const std::string& url);
    const std::string& GetApiUrl() const { return apiUrl; }
    bool SetHttpProxy(const std::string& proxyUrl);
    void SetHttpProxy(const utils::HttpProxyInfo& proxy) { httpProxy = proxy; }
    const utils::HttpProxyInfo& GetHttpProxy() const { return httpProxy; }
    void SetConnectionMode(utils::ConnectionMode mode) { connectionMode = mode; }
    utils::ConnectionMode GetConnectionMode() const { return connectionMode; }

    std::string apiUrl;
    utils::HttpProxyInfo httpProxy;
    utils::ConnectionMode connectionMode = utils::ModeAuto;
};

struct DeviceParams {
    void SetVendorOrEnv(const std::string& vendor, const std::string& environmentVariable);
    std::string vendor;
    std::string serialNumber;
    std::string serialNumberFormat;
};

struct AppParams {
    std::string buildType;
    std::string version;
};

struct HwIdParams {
    std::string GetMacAddr() const;
    std::string iface;
    std::string macAddress;
    std::string deviceId;
};

struct Settings {
    ConnectionParams connection;
    int requestTimeoutSec = 12;
    DeviceParams device;
    AppParams application;
    HwIdParams hwId;
};

struct ServerSettings {
    bool SetUinPassword(const Json::Value& config);
    int64_t uin = 0;
    std::string password;
    std::string serverName;
    std::string login;  // an account login or an attach token
    std::string instanceId;
};

struct Account {
    Json::Value ToJson() const;
    int64_t uin = 0;
    std::string password;
    std::string serverName;
    std::string email;
};

std::string GetExtraPersonalizationData(const DeviceParams& device, const AppParams& app);
// The attach form; with hideCredentials the password is "*****".
std::string GetPersonalizationData(const Settings& settings, const std::string& mac,
                                   const ServerSettings& serverSettings, bool hideCredentials);

class AttachRequest {
public:
    // (transport error, HTTP status, reply body)
    typedef boost::function<void(int, int, const std::string&)> Callback;

    AttachRequest(const Settings& settings, const ServerSettings& serverSettings, const Callback& callback);
    ~AttachRequest();
    AttachRequest(const AttachRequest&) = delete;
    AttachRequest& operator=(const AttachRequest&) = delete;

    void Cancel();
    Account Wait();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

// The reply body with "response"."password" as "*****".
std::string HideCreds(const std::string& body);

}  // namespace attach
}  // namespace koravel_rest
