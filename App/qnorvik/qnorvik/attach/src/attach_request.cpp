#include "koravel_rest/attach.h"

#include <json/reader.h>
#include <json/writer.h>

#include "koravel_rest/client.h"
#include "utils/http_request_helpers.h"
#include "utils/sockaddr.h"
#include "utils/system.h"
#include "utils/url.h"

namespace koravel_rest {
namespace attach {

#define ATTACH_REST_LOG(sev, op) ORV_LOG(attach_rest, ::orvlog::sev) << op << ": "

namespace {
// Reads a member of the "network" section; a wrong type is a failed update.
bool NetworkString(const Json::Value& config, const char* key, std::string* out) {
    const Json::Value& network = config["network"];
    if (!network.isObject()) return network.isNull();
    const Json::Value& v = network[key];
    if (v.isNull()) {
        out->clear();
        return true;
    }
    if (!v.isString()) return false;
    *out = v.asString();
    return true;
}
}  // namespace

bool ConnectionParams::UpdateFromConfig(const Json::Value& config) {
    if (!config.isObject() || !config.isMember("network")) return true;
    const bool a = UpdateApiUrl(config);
    const bool b = UpdateHttpProxy(config);
    const bool c = UpdateConnectionMode(config);
    return a && b && c;
}

bool ConnectionParams::UpdateApiUrl(const Json::Value& config) {
    std::string url;
    if (!NetworkString(config, "koravelApiUrl", &url)) return false;
    return SetApiUrl(url);
}

bool ConnectionParams::UpdateHttpProxy(const Json::Value& config) {
    const Json::Value& network = config["network"];
    if (!network.isObject()) return network.isNull();
    const Json::Value& use = network["useHttpProxy"];
    if (!use.isNull() && !use.isBool()) return false;
    if (!use.asBool()) return true;
    std::string url;
    if (!NetworkString(config, "httpProxyUrl", &url)) return false;
    if (url.empty()) return true;
    return SetHttpProxy(url);
}

bool ConnectionParams::UpdateConnectionMode(const Json::Value& config) {
    std::string name;
    if (!NetworkString(config, "connectionMode", &name)) return false;
    connectionMode = utils::GetConnectionMode(name, connectionMode);
    return true;
}

bool ConnectionParams::SetApiUrl(const std::string& url) {
    if (url.empty()) {
        apiUrl.clear();
        return true;
    }
    utils::Url u;
    if (!u.Parse(url, true)) return false;
    apiUrl = url;
    return true;
}

bool ConnectionParams::SetHttpProxy(const std::string& proxyUrl) {
    if (proxyUrl.empty()) {
        httpProxy = utils::HttpProxyInfo();
        return true;
    }
    return utils::HttpProxyInfoFromUrl(proxyUrl, httpProxy);
}

void DeviceParams::SetVendorOrEnv(const std::string& v, const std::string& environmentVariable) {
    vendor = v;
    if (!vendor.empty()) return;
    std::string env;
    if (!environmentVariable.empty() && utils::GetEnv(environmentVariable, &env)) vendor = env;
}

std::string HwIdParams::GetMacAddr() const {
    if (!macAddress.empty()) return macAddress;
    if (!iface.empty()) return utils::GetMacAddress(iface);
    return deviceId;
}

bool ServerSettings::SetUinPassword(const Json::Value& config) {
    try {
        const Json::Value& account = config["account"];
        uin = account["uin"].isNull() ? 0 : account["uin"].asInt64();
        if (uin != 0) password = account["password"].asString();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Json::Value Account::ToJson() const {
    Json::Value v(Json::objectValue);
    v["uin"] = static_cast<Json::Int64>(uin);
    v["password"] = password;
    v["email"] = email;
    v["serverName"] = serverName;
    return v;
}

std::string GetExtraPersonalizationData(const DeviceParams& device, const AppParams& app) {
    Json::Value v(Json::objectValue);
    if (!device.serialNumber.empty()) {
        v["device_serial_number"] = device.serialNumber;
        if (!device.serialNumberFormat.empty()) v["device_serial_number_format"] = device.serialNumberFormat;
    }
    if (!device.vendor.empty()) v["vendor"] = device.vendor;
    v["build_type"] = app.buildType;
    v["app_version"] = app.version;
    Json::FastWriter writer;
    return writer.write(v);
}

std::string GetPersonalizationData(const Settings& settings, const std::string& mac,
                                   const ServerSettings& server, bool hideCredentials) {
    utils::StringPairList form;
    if (!server.login.empty()) {
        form.AddValue("login", server.login);
        details::AddParamIfNotEmpty("name", server.serverName, &form);
    } else if (server.uin > 0) {
        utils::AddValueTo<long long>(&form, "uin", static_cast<long long>(server.uin));
        form.AddValue("password", hideCredentials ? std::string("*****") : server.password);
    }
    details::AddParamIfNotEmpty("mac", mac, &form);
    form.AddValue("extra", GetExtraPersonalizationData(settings.device, settings.application));
    details::AddParamIfNotEmpty("sn", settings.device.serialNumber, &form);
    details::AddParamIfNotEmpty("sn_format", settings.device.serialNumberFormat, &form);
    details::AddParamIfNotEmpty("deviceId", settings.hwId.deviceId, &form);
    details::AddParamIfNotEmpty("instanceId", server.instanceId, &form);
    return details::ConvertToUrlEncodedString(form);
}

std::string HideCreds(const std::string& body) {
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(body, root, false) || !root.isObject() || !root.isMember("response")) return body;
        Json::Value& response = root["response"];
        if (response.isObject() && response.isMember("password") && response["password"].isString()) response["password"] = "*****";
        Json::FastWriter writer;
        return writer.write(root);
    } catch (const std::exception&) {
        return body;
    }
}

class AttachRequest::Private : public utils::AbstractSingleShotHttpRequestCallback {
public:
    explicit Private(const Callback& cb) : utils::AbstractSingleShotHttpRequestCallback(false), callback(cb) {}

    bool OnData(const void* data, size_t size) override {
        if (body.size() + size > 1024 * 1024) return false;
        body.append(static_cast<const char*>(data), size);
        return true;
    }

    CompletionAction OnMessageComplete(Error_t e) override {
        ATTACH_REST_LOG(Debug, "OnMessageComplete") << "Cloud response:\n" << HideCreds(body);
        completed = true;
        error = e;
        if (callback) callback(static_cast<int>(e), statusCode, body);
        return CompletionAction{false, 0};
    }

    Callback callback;
    std::string body;
    boost::shared_ptr<utils::AsyncHttpRequest> request;
};

AttachRequest::AttachRequest(const Settings& settings, const ServerSettings& server, const Callback& callback)
    : d_(new Private(callback)) {
    const std::string base = settings.connection.apiUrl.empty()
                                 ? std::string(version3::DEFAULT_KORAVEL_API_SEC_HOST)
                                 : settings.connection.apiUrl;
    const std::string url = details::MakeUrl(base, "public/roster");
    details::CheckSecureUrl(url);
    const std::string mac = settings.hwId.GetMacAddr();
    if (server.login.empty() && !settings.hwId.iface.empty() && mac.empty()) throw Error("bad iface mac address");
    utils::HttpRequestParams params;
    params.body = GetPersonalizationData(settings, mac, server, false);
    params.timeoutMs = settings.requestTimeoutSec * 1000;
    params.connectionMode = settings.connection.connectionMode;
    params.sameOriginRedirectsOnly = true;
    params.hideTargetInLog = true;
    params.headers.AddValue("Content-Type", "application/x-www-form-urlencoded");
    if (!settings.connection.httpProxy.host.empty()) params.proxy = settings.connection.httpProxy;
    ATTACH_REST_LOG(Debug, "AttachRequest") << "Request to " << url << " with data:\n"
                                            << details::MaskFormPasswords(
                                                   GetPersonalizationData(settings, mac, server, true));
    d_->request = utils::AsyncHttpRequest::Invoke("POST", url, d_.get(), params);
    if (!d_->request) throw Error("failed post");
}

AttachRequest::~AttachRequest() {
    if (d_->request) d_->request->CancelAndWait();
    d_->request.reset();
}

void AttachRequest::Cancel() {
    if (d_->request) d_->request->Cancel();
}

Account AttachRequest::Wait() {
    if (d_->request) d_->request->Wait();
    if (d_->error != utils::AbstractHttpRequestCallback::HttpNoError &&
        (d_->statusCode == 200 || d_->error == utils::AbstractHttpRequestCallback::HttpCanceled))
        throw NetworkError();
    const Json::Value v = details::ParseRequestResult(d_->statusCode, d_->body);
    Account a;
    try {
        if (!v.isObject()) throw BadDataError("BadDataError: account: not an object");
        a.email = v["email"].asString();
        a.serverName = v["name"].asString();
        a.uin = v["uin"].isNull() ? 0 : v["uin"].asInt64();
        a.password = v["password"].asString();
    } catch (const BadDataError&) {
        throw;
    } catch (const std::exception& e) {
        throw BadDataError(std::string("BadDataError: account: ") + e.what());
    }
    return a;
}

}  // namespace attach
}  // namespace koravel_rest
