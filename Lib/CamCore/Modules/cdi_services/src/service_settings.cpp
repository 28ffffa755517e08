#include "cdi_services/service_settings.h"

#include <strings.h>

#include <mutex>
#include <set>

#include <boost/make_shared.hpp>

#include "cc_cdi/handlers.h"
#include "cc_cdi/types.h"
#include "utils/url.h"

namespace cdi_services {

bool CheckCdiUrl(const utils::PropertyMap& settings) {
    const std::string* text = settings.GetValue<std::string>(cc_cdi::keys::kCdiUrl);
    if (!text || text->empty()) return false;
    utils::Url url;
    return url.Parse(*text, true) && !url.Host().empty();
}

bool ReadText(const Json::Value& value, std::string* out) {
    if (value.isNull()) {
        out->clear();
        return true;
    }
    if (value.isArray() || value.isObject()) return false;
    *out = value.asString();
    return true;
}

bool ReadCamId(const Json::Value& value, std::int32_t* out) {
    if (value.isNull()) {
        *out = 0;
        return true;
    }
    if (value.isInt()) {
        *out = value.asInt();
        return true;
    }
    if (value.isString()) {
        int n = 0;
        if (!cc_cdi::ParseStrictInt(value.asString(), &n)) return false;
        *out = n;
        return true;
    }
    return false;
}

bool IsHttpUrl(const std::string& text) {
    utils::Url url;
    if (!url.Parse(text, true) || url.Host().empty()) return false;
    return strcasecmp(url.Scheme().c_str(), "http") == 0 || strcasecmp(url.Scheme().c_str(), "https") == 0;
}

bool HostAllowed(const std::string& text, const std::vector<std::string>& hosts) {
    if (hosts.empty()) return true;
    utils::Url url;
    if (!url.Parse(text, true)) return false;
    for (const std::string& h : hosts)
        if (strcasecmp(h.c_str(), url.Host().c_str()) == 0) return true;
    return false;
}

void WarnPlainHttpCredentials(const std::string& cdiUrl, const char* operation) {
    utils::Url url;
    if (!url.Parse(cdiUrl, true) || url.UserInfo().empty() || strcasecmp(url.Scheme().c_str(), "http") != 0) return;
    static std::mutex mutex;
    static std::set<std::string> warned;
    const std::string key = url.Host() + ":" + url.Port();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!warned.insert(key).second) return;
    }
    ORV_LOG(cdi, ::orvlog::Warning) << operation << ": the device " << key
                                    << " is reached over plain http: a Basic challenge sends its password unencrypted";
}

HttpCommandService::HttpCommandService(const utils::PropertyMap& settings, const char* operation)
    : cc_cdi::SingleCtxService(settings) {
    if (const std::string* url = settings.GetValue<std::string>(cc_cdi::keys::kCdiUrl)) cdiUrl_ = *url;
    WarnPlainHttpCredentials(cdiUrl_, operation);
}

void HttpCommandService::Announce(std::initializer_list<const char*> names) {
    const cc_cdi::Id target = GetChannelStreamId("0");
    cc_cdi::ServiceCaps caps;
    for (const char* name : names) {
        auto request = boost::make_shared<cc_cdi::Request>(name, target, shared_from_this(), false, false, boost::none);
        request->handler = cc_cdi::StdHandler([this](const cc_cdi::CmdData& cmd) { OnDeviceCmd(cmd); },
                                              cc_cdi::StdHandler::Result());
        caps.cmds[name] = request;
    }
    SendCaps(caps);
}

void HttpCommandService::OnCmd(const cc_cdi::CmdData& cmd) {
    const cc_cdi::Request* request = cc_cdi::GetRequest(cmd);
    if (!request || !request->Handle(cmd)) OnDeviceCmd(cmd);
}

}  // namespace cdi_services
