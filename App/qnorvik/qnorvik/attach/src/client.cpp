#include "koravel_rest/client.h"

#include <json/reader.h>
#include <json/writer.h>

#include "utils/http_client.h"
#include "utils/string_utils.h"
#include "utils/url.h"
#include "utils/thread.h"
#include "utils/time.h"

namespace koravel_rest {
namespace version3 {

const char* const DEFAULT_KORAVEL_API_SEC_HOST = "https://api.koravel.net";
const char* const DEFAULT_KORAVEL_API_HOST = "http://api.koravel.net";

using namespace details;

namespace {

// The listing with every configuration text shortened to "...".
void GetConfigurationsLogRequest(const std::string& url, const std::string& data, int status,
                                 const std::string& result) {
    if (status == 200 && !result.empty()) {
        try {
            Json::Value root;
            Json::Reader reader;
            if (reader.parse(result, root, false) && root.isObject() && root["response"].isObject() &&
                root["response"]["items"].isArray()) {
                for (Json::Value& item : root["response"]["items"])
                    if (item.isObject()) item["content"] = "...";
                Json::FastWriter writer;
                DefaultLogGetRequest(url, data, 200, utils::TrimString(writer.write(root)));
                return;
            }
        } catch (const std::exception&) {
        }
    }
    DefaultLogGetRequest(url, data, status, result);
}

template <class F>
auto Converted(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const Error&) {
        throw;
    } catch (const std::exception&) {
        throw BadDataError();
    }
}

}  // namespace

Client::Client(const utils::HttpProxyInfo* proxy, const std::string& apiUrl, utils::ConnectionMode mode)
    : baseUrl_(apiUrl.empty() ? std::string(DEFAULT_KORAVEL_API_SEC_HOST) : apiUrl), proxy_(proxy), mode_(mode) {}

void Client::Version(const std::string& product, std::string* version) {
    const std::string text = ReadVersion(PerformGetRequest(baseUrl_, "public/version/" + product,
                                                           utils::StringPairList(), proxy_, mode_,
                                                           DefaultLogGetRequest));
    if (version) *version = text;
}

boost::shared_ptr<AsyncApiRequest> Client::VersionAsync(const std::string& product) {
    return AsyncApiRequest::Invoke("GET", baseUrl_, "public/version/" + product, utils::StringPairList(), proxy_,
                                   mode_, DefaultLogGetRequest);
}

std::string Client::ReadVersion(const Json::Value& v) {
    if (!v.isObject() || !v.isMember("version")) throw BadDataError();
    return Converted([&] { return v["version"].asString(); });
}

void Client::RegisterNewUser(const std::string& login, const std::string& password, const std::string& accountType,
                             long long* id) {
    utils::StringPairList form;
    form.AddValue("login", login);
    form.AddValue("password", password);
    AddParamIfNotEmpty("accountType", accountType, &form);
    const Json::Value v =
        PerformPostRequest(baseUrl_, "public/registration", form, proxy_, mode_, HidePasswordLogPostRequest);
    if (!v.isObject() || !v.isMember("id")) throw BadDataError();
    const long long n = Converted([&] { return static_cast<long long>(v["id"].asInt64()); });
    if (id) *id = n;
}

void Client::RegisterNewUser(const std::string& login, const std::string& password, long long* id) {
    RegisterNewUser(login, password, std::string(), id);
}

boost::shared_ptr<AsyncApiRequest> Client::RequestAttachAsync(const std::string& mac, long long uin,
                                                              const std::string& password, const std::string& extra,
                                                              const std::string& sn, const std::string& snFormat,
                                                              const std::string& login, const std::string& name,
                                                              const std::string& deviceId,
                                                              const std::string& instanceId) {
    utils::StringPairList form;
    if (uin > 0) {
        utils::AddValueTo<long long>(&form, "uin", uin);
        form.AddValue("password", password);
    }
    AddParamIfNotEmpty("mac", mac, &form);
    AddParamIfNotEmpty("extra", extra, &form);
    AddParamIfNotEmpty("sn", sn, &form);
    AddParamIfNotEmpty("sn_format", snFormat, &form);
    AddParamIfNotEmpty("login", login, &form);
    AddParamIfNotEmpty("name", name, &form);
    AddParamIfNotEmpty("deviceId", deviceId, &form);
    AddParamIfNotEmpty("instanceId", instanceId, &form);
    boost::shared_ptr<AsyncApiRequest> r =
        AsyncApiRequest::Invoke("POST", baseUrl_, "public/roster", form, proxy_, mode_, HidePasswordLogPostRequest,
                                attachCa_);
    if (!r) throw BadDataError();
    return r;
}

void Client::Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                         const std::string& instanceId, long long uin, const std::string& password,
                         const std::string& extra, const std::string& sn, const std::string& snFormat,
                         long long* uinOut, std::string* passwordOut) {
    boost::shared_ptr<AsyncApiRequest> r =
        RequestAttachAsync(std::string(), uin, password, extra, sn, snFormat, login, name, deviceId, instanceId);
    const Json::Value v = r->GetResponse();
    if (!v.isObject() || !v.isMember("uin") || !v.isMember("password")) throw BadDataError();
    const long long u = Converted([&] { return static_cast<long long>(v["uin"].asInt64()); });
    const std::string p = Converted([&] { return v["password"].asString(); });
    if (uinOut) *uinOut = u;
    if (passwordOut) *passwordOut = p;
}

void Client::Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                         const std::string& instanceId, long long uin, const std::string& password,
                         const std::string& extra, long long* uinOut, std::string* passwordOut) {
    Personalize(login, name, deviceId, instanceId, uin, password, extra, std::string(), std::string(), uinOut,
                passwordOut);
}

void Client::Personalize(const std::string& login, const std::string& name, const std::string& deviceId,
                         const std::string& instanceId, const std::string& extra, long long* uinOut,
                         std::string* passwordOut) {
    Personalize(login, name, deviceId, instanceId, 0, std::string(), extra, uinOut, passwordOut);
}

void Client::Personalize(const std::string& login, const std::string& name, long long* uinOut,
                         std::string* passwordOut) {
    Personalize(login, name, std::string(), std::string(), std::string(), uinOut, passwordOut);
}

void Client::NewSession(const SessionAuthInfo& auth, SessionInfo* session) {
    utils::StringPairList form;
    AddParamIfNotEmpty("login", auth.login, &form);
    AddParamIfNotEmpty("password", auth.password, &form);
    AddParamIfNotEmpty("appKey", auth.appKey, &form);
    AddParamIfNotEmpty("code", auth.code, &form);
    AddParamIfNotEmpty("clientType", auth.clientType, &form);
    AddParamIfNotEmpty("clientVersion", auth.clientVersion, &form);
    AddParamIfNotEmpty("ip", auth.ip, &form);
    const Json::Value v =
        PerformPostRequest(baseUrl_, "public/sessions", form, proxy_, mode_, HidePasswordLogPostRequest);
    if (!v.isObject() || !v["session_id"].isString()) throw BadDataError();
    session->sessionId = v["session_id"].asString();
}

void Client::DeleteSession(const std::string& sessionId) {
    PerformDeleteRequest(baseUrl_, "public/sessions/" + utils::UrlEscape(sessionId), utils::StringPairList(), proxy_,
                         mode_, DefaultLogDeleteRequest);
}

void Client::PutConfiguration(long long uin, const std::string& password, const std::string& content,
                              const std::string& format) {
    utils::StringPairList form;
    form.AddValue("password", password);
    form.AddValue("format", format);
    form.AddValue("content", content);
    PerformPutRequest(baseUrl_, "servers/" + std::to_string(uin) + "/configuration", form, proxy_, mode_,
                      DefaultLogPutRequest);
}

void Client::ReadConfigurations(const Json::Value& v, std::vector<ConfigurationInfo>* configurations) {
    if (!v.isObject() || !v["items"].isArray()) throw BadDataError();
    std::vector<ConfigurationInfo> list;
    // An absent number or flag reads as an empty string, which does not convert.
    auto member = [](const Json::Value& o, const char* key) -> Json::Value {
        return o.isMember(key) ? o[key] : Json::Value("");
    };
    for (const Json::Value& item : v["items"]) {
        if (!item.isObject()) continue;
        ConfigurationInfo info;
        info.format = item["format"].asString();
        info.content = item["content"].asString();
        info.lastModified = member(item, "last_modified").asInt64();
        const Json::Value& server = item["server"];
        if (!server.isObject()) continue;
        info.serverId = server["id"].asString();
        info.serverName = server["name"].asString();
        info.uin = member(server, "uin").asInt64();
        info.connected = member(server, "connected").asBool();
        info.lastOnline = member(server, "last_online").asInt64();
        info.buildType = server["build_type"].asString();
        list.push_back(std::move(info));
    }
    configurations->swap(list);
}

void Client::EnumConfigurations(const std::string& sessionId, std::vector<ConfigurationInfo>* configurations) {
    utils::StringPairList query;
    query.AddValue("session", sessionId);
    const Json::Value v = PerformGetRequest(baseUrl_, "users/me/servers/all/configuration", query, proxy_, mode_,
                                            GetConfigurationsLogRequest);
    ReadConfigurations(v, configurations);
}

Client::ScopedSession::ScopedSession(const SessionAuthInfo& auth, Client* client) : client_(client) {
    for (int tries = 0; session_.sessionId.empty(); ++tries) {
        if (tries == kMaxTries) throw BadDataError("koravel_rest: no session after " + std::to_string(kMaxTries) +
                                                   " tries");
        try {
            client_->NewSession(auth, &session_);
            // An empty id is tried again after a second.
            if (session_.sessionId.empty()) utils::Sleep(1000);
        } catch (const TooFrequentApiError& e) {
            utils::Sleep(static_cast<unsigned>(e.RetryDelayMs()) + 1000);
        }
    }
}

Client::ScopedSession::~ScopedSession() {
    if (session_.sessionId.empty()) return;
    try {
        client_->DeleteSession(session_.sessionId);
    } catch (...) {
    }
}

}  // namespace version3
}  // namespace koravel_rest
