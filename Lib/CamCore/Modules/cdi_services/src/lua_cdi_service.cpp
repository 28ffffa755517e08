#include "cdi_services/lua_cdi_service.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "cc_cdi/handlers.h"
#include "cc_jsoncmd/cc_info_service.h"
#include "cc_jsoncmd/cc_info_subscribe.h"
#include "cdi_services/relay_out_service.h"
#include "utils/file_ops.h"
#include "utils/mbus/msgbus.h"
#include "utils/url.h"

#undef SVC_LOG  // a source built in the same unit has its own
#define SVC_LOG(sev, op) ORV_LOG(cdi_lua, ::orvlog::sev) << op << ": <" << logTag_ << "> "

namespace device_db {
namespace lua_cdi {

namespace {

const char* const kMainConnGroup = "MainConnGroup";
const std::string kInvokePrefix = "invoke.";

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string GetText(const utils::PropertyMap& settings, const std::string& key) {
    const std::string* v = settings.GetValue<std::string>(key);
    return v ? *v : std::string();
}

// Scheme names are plain words: no separator or dot can lead out of the
// modules folder.
bool IsPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The module's real path when it is a regular file inside the real modules
// folder, else empty.
std::string ResolveModule(const std::string& folder, const std::string& scheme) {
    char realFolder[PATH_MAX];
    char realFile[PATH_MAX];
    if (!::realpath(folder.c_str(), realFolder)) return std::string();
    const std::string path = utils::JoinPath(folder, scheme) + ".lua";
    if (!::realpath(path.c_str(), realFile)) return std::string();
    const std::string base = std::string(realFolder) == "/" ? std::string("/") : std::string(realFolder) + "/";
    const std::string file(realFile);
    if (file.compare(0, base.size(), base) != 0) return std::string();
    utils::Status st {};
    if (!utils::GetStatus(file, &st) || st.type != utils::Status::kRegular) return std::string();
    return path;
}

}  // namespace

const boost::unordered_map<std::string, LuaCdiService::SetupFunc>& LuaCdiService::CmdSetupFactories() {
    static const boost::unordered_map<std::string, SetupFunc> table = {
        {"config", &LuaCdiService::SetupConfigHandler},
        {"get_info", &LuaCdiService::SetupGetInfoHandler},
    };
    return table;
}

const boost::unordered_map<std::string, LuaCdiService::FeatureFactory>& LuaCdiService::FeatFactories() {
    static const boost::unordered_map<std::string, FeatureFactory> table = {
        {"relay_outputs", &RelayOutService::Create},
    };
    return table;
}

boost::shared_ptr<cc_cdi::Service> LuaCdiService::Create(const utils::PropertyMap& settings, Error_t* error) {
    Error_t ignored = kNoErrors;
    if (!error) error = &ignored;
    *error = kDeviceNotFound;
    const std::string modulesPath = GetText(settings, cc_cdi::keys::kModulesPath);
    const std::string scheme = GetText(settings, cc_cdi::keys::kSchemes);
    const std::string feature = GetText(settings, cc_cdi::keys::kFeature);
    if (modulesPath.empty() || !IsPlainName(scheme)) return {};
    const std::string scriptPath = ResolveModule(modulesPath, scheme);
    if (scriptPath.empty()) return {};
    try {
        CheckModuleFileSafety(scriptPath);
        if (feature.empty()) {
            *error = kNoErrors;
            return cc_cdi::MakeServicePtr(new LuaCdiService(scriptPath, settings));
        }
        auto it = FeatFactories().find(feature);
        if (it == FeatFactories().end()) {
            ORV_LOG(cdi_lua, ::orvlog::Error) << "Create: <factory> No factory for feature " << feature;
            return {};
        }
        return it->second(scriptPath, settings, error);
    } catch (const std::exception& e) {
        ORV_LOG(cdi_lua, ::orvlog::Error) << "Create: <factory> Got an exception: " << e.what();
        *error = kQueryDeviceFailed;
    }
    return {};
}

LuaCdiService::LuaCdiService(const std::string& scriptPath, const utils::PropertyMap& settings)
    : cc_cdi::SingleCtxService(settings),
      logTag_(CreateLogTag(scriptPath, settings)),
      runtime_(scriptPath, logTag_),
      settings_(settings) {
    if (const std::vector<cc_cdi::Id>* units = settings.GetValue<std::vector<cc_cdi::Id>>(cc_cdi::keys::kUnitIds))
        unitIds_ = *units;
    if (!IsProbe() && !SubscribeChannelConnState(GetCtxAddr().GetContext())) {
        SingleCtxService::Stop();
        throw std::runtime_error("failed to subscribe on StreamConnState messages");
    }
}

LuaCdiService::~LuaCdiService() = default;

std::string LuaCdiService::CreateLogTag(const std::string& scriptPath, const utils::PropertyMap& settings) const {
    std::string tag = utils::Basename(scriptPath);
    const std::string user = GetText(settings, "logTag");
    const cc_cdi::ChannelMap* channels = settings.GetValue<cc_cdi::ChannelMap>(cc_cdi::keys::kChannels);
    if (!channels || channels->empty()) return tag + "[" + user + "]";
    utils::Url url;
    std::string host;
    if (url.Parse(channels->begin()->second.url, true)) host = url.Host();
    if (!host.empty())
        tag += "[" + host + (user.empty() ? std::string() : "/" + user) + "]";
    else if (!user.empty())
        tag += "[" + user + "]";
    return tag;
}

void LuaCdiService::Cancel() {
    SingleCtxService::Cancel();
    httpBound_->Cancel();
}

bool LuaCdiService::Probe(const cc_cdi::CmdWithCb& probe) {
    RequestProbe(probe);
    return true;
}

void LuaCdiService::LoadCaps(cc_cdi::ServiceCaps& caps, Json::Value& capsJson) {
    const std::vector<cc_cdi::Id> channelIds = GetAllChannelIds();
    runtime_.Load(this);
    capsJson = runtime_.GetGlobalObject("caps");
    if (!capsJson.isObject() || capsJson.empty()) {
        SVC_LOG(Error, "LoadCaps") << "Got invalid caps object";
        return;
    }
    const Json::Value& requests = capsJson["requests"];
    if (!requests.isObject()) return;
    for (const std::string& name : requests.getMemberNames()) {
        if (name == "get_info" && GetDeviceType() == cc_cdi::kDeviceTypeDvr) continue;
        boost::shared_ptr<RequestInfo> info;
        try {
            info = LoadRequestInfo(name, requests[name], channelIds);
            if (!info) continue;
            if (info->useCache)
                for (const cc_cdi::Id& id : info->ids) SetCacheTtl(info->name, id, info->cacheTtl);
            caps.cmds[name] = info;
        } catch (const std::exception& e) {
            SVC_LOG(Error, "LoadCaps") << "Failed to process caps for " << name << ": " << e.what();
            continue;
        }
        try {
            SetupHandler(*info);
        } catch (const std::exception& e) {
            SVC_LOG(Error, "LoadCaps") << "Failed to process caps for " << name << ": " << e.what();
        }
    }
}

boost::shared_ptr<RequestInfo> LuaCdiService::LoadRequestInfo(const std::string& name, const Json::Value& table,
                                                              const std::vector<cc_cdi::Id>& channelIds) {
    // An empty Lua table reads as an empty array: a request with defaults.
    const bool emptyTable = table.isArray() && table.empty();
    if (name.empty() || !(table.isObject() || emptyTable)) return {};
    const Json::Value& t = emptyTable ? Json::Value::nullSingleton() : table;
    const bool useCache = t.get("useCache", false).asBool();
    const bool common = t.get("common", false).asBool();
    boost::optional<unsigned long> ttl;
    if (useCache) {
        const int n = t.get("cacheTtl", -1).asInt();
        if (n >= 0) ttl = static_cast<unsigned long>(n);
    }
    auto info = boost::make_shared<RequestInfo>(name, cc_cdi::Id(), shared_from_this(), useCache, common, ttl);
    info->handlerName = t.get("handler", name).asString();
    info->ids.clear();
    if (channelIds.empty()) {
        info->ids = unitIds_;
    } else {
        if (common) info->ids = unitIds_;
        info->ids.insert(info->ids.end(), channelIds.begin(), channelIds.end());
    }
    return info;
}

void LuaCdiService::SetupHandler(RequestInfo& info) {
    auto it = CmdSetupFactories().find(info.name);
    if (it != CmdSetupFactories().end()) {
        (this->*(it->second))(info);
        return;
    }
    if (StartsWith(info.name, kInvokePrefix)) {
        info.handler = cc_cdi::InvokeHandler([this](const cc_cdi::CmdData& cmd) { Run(cmd); });
        return;
    }
    info.handler = cc_cdi::StdHandler([this](const cc_cdi::CmdData& cmd) { Run(cmd); }, cc_cdi::StdHandler::Result());
}

void LuaCdiService::SetupConfigHandler(RequestInfo& info) {
    info.handler = cc_cdi::ConfigHandler([this](const cc_cdi::CmdData& cmd) { Run(cmd); }, std::set<std::string>());
}

void LuaCdiService::SetupGetInfoHandler(RequestInfo& info) {
    info.handler = cc_cdi::StdHandler(
        [this](const cc_cdi::CmdData& cmd) { Run(cmd); },
        [this](const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache) {
            OnGetInfoResult(cmd, result, fromCache);
        });
}

void LuaCdiService::OnCmd(const cc_cdi::CmdData& cmd) {
    const cc_cdi::Request* request = cc_cdi::GetRequest(cmd);
    if (request && request->Handle(cmd)) return;
    Run(cmd);
}

void LuaCdiService::Run(const cc_cdi::CmdData& cmd) {
    const RequestInfo* info = dynamic_cast<const RequestInfo*>(cmd.meta.get());
    if (!info) {
        SVC_LOG(Error, "Run") << "no module request for the command";
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
        return;
    }
    Json::Value args(Json::arrayValue);
    if (StartsWith(info->name, kInvokePrefix)) {
        const Json::Value& a = cmd.cmd.isObject() ? cmd.cmd["args"] : Json::Value::nullSingleton();
        args.append(a.isObject() ? a["method"] : Json::Value());
        args.append(a.isObject() ? a["args"] : Json::Value());
    } else {
        args.append(cmd.cmd);
    }
    if (!cmd.localId.empty()) {
        Json::Value& last = args[args.size() - 1];
        if (last.isNull()) last = Json::Value(Json::objectValue);
        if (!last.isObject()) {
            SVC_LOG(Error, "Run") << "cannot give the channel to " << info->handlerName
                                  << ": its argument is not an object";
            cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorFailed));
            return;
        }
        last["chIdx"] = cmd.localId.Str();
    }
    utils::lua_http::ScopedCallBound bound(httpBound_, cmd.deadlineMs);
    runtime_.CallFunc(args, cmd.callback, info->handlerName);
}

void LuaCdiService::OnProbeRequested(const cc_cdi::CmdWithCb& probe) {
    runtime_.Load(this);
    Json::Value args(Json::arrayValue);
    args.append(probe.cmd);
    utils::lua_http::ScopedCallBound bound(httpBound_, 0);
    runtime_.CallFunc(args, probe.callback, "probe");
}

void LuaCdiService::OnCapsRequested() {
    cc_cdi::ServiceCaps caps;
    Json::Value capsJson;
    {
        utils::lua_http::ScopedCallBound bound(httpBound_, 0);
        LoadCaps(caps, capsJson);
    }
    if (caps.cmds.empty()) {
        SVC_LOG(Error, "OnCapsRequested") << "No caps";
        return;
    }
    SendCaps(caps);
    Publish(caps, capsJson);
}

// ---------------------------------------------------------------- publishing

void LuaCdiService::Publish(const cc_cdi::ServiceCaps& caps, const Json::Value& capsJson) {
    SubscribeToMainConnMsg(capsJson, caps);
    Json::Value info = capsJson["cc_info"];
    const Json::Value streams = capsJson["stream_info"];
    AddCcInfo(caps, info);
    if (!info.empty()) SendCcInfo(info, boost::string_view());
    if (!streams.isObject()) return;
    for (const std::string& channel : streams.getMemberNames()) {
        const cc_cdi::Id stream = GetChannelStreamId(channel);
        const Json::Value& value = streams[channel];
        if (!stream.empty() && value.isObject() && !value.empty()) SendStreamInfo(value, stream, std::string());
    }
}

void LuaCdiService::SubscribeToMainConnMsg(const Json::Value& capsJson, const cc_cdi::ServiceCaps&) {
    if (!capsJson.isMember("on_main_connected") && !capsJson.isMember("on_main_disconnected")) return;
    if (mainConnSubscribed_) {
        // The group exists already: the first subscription stays.
        SVC_LOG(Error, "SubscribeToMainConnMsg") << "Failed to created group " << kMainConnGroup;
        return;
    }
    const utils::mbus::GroupParams group(kMainConnGroup, 10ul, utils::mbus::GroupParams::kUnlimited,
                                         utils::mbus::GroupParams::kRefuse, &cc_msg::DrainMainConnMsgs, 0,
                                         utils::mbus::GroupParams::kPriorityNormal);
    std::string groupName;
    if (!GetMsgBus()->CreateGroup(GetCtxAddr().GetContext(), group, &groupName)) {
        SVC_LOG(Error, "SubscribeToMainConnMsg") << "Failed to created group " << kMainConnGroup;
        return;
    }
    const Json::Value& c = capsJson["on_main_connected"];
    const Json::Value& d = capsJson["on_main_disconnected"];
    const std::string onConnected = c.isString() ? c.asString() : std::string();
    const std::string onDisconnected = d.isString() ? d.asString() : std::string();
    utils::mbus::SbsId id = cc_msg::SubscribeMainConnState(
        GetMsgBus(), utils::mbus::Addr(GetCtxAddr().GetContext(), groupName),
        [this, onConnected, onDisconnected](const boost::shared_ptr<utils::mbus::Msg>&, bool connected) {
            return OnMainConnStatusChanged(connected, onConnected, onDisconnected);
        });
    if (!id.IsValid()) {
        SVC_LOG(Error, "SubscribeToMainConnMsg") << "Failed to subscribe to main conn state messages";
        return;
    }
    mainConnSubscribed_ = true;
    subscriptions_.push_back(std::move(id));
}

utils::mbus::HandlerResult LuaCdiService::OnMainConnStatusChanged(bool connected, const std::string& onConnected,
                                                                  const std::string& onDisconnected) {
    utils::lua_http::ScopedCallBound bound(httpBound_, 0);
    if (connected && !onConnected.empty()) {
        Json::Value result;
        if (runtime_.CallFunc(onConnected, Json::Value(), result) && result.isObject() && result.isMember("cc_info")) {
            Json::Value info;
            result.removeMember("cc_info", &info);
            std::string tag;
            if (info.isObject()) {
                const Json::Value& t = info["tag"];
                if (t.isString() || t.isNumeric() || t.isBool()) tag = t.asString();
                info.removeMember("tag");
            }
            SendCcInfo(info, tag);
        }
    } else if (!connected && !onDisconnected.empty()) {
        Json::Value ignored;
        runtime_.CallFunc(onDisconnected, Json::Value(), ignored);
    }
    return utils::mbus::kKeepSubscription;
}

void LuaCdiService::OnGetInfoResult(const cc_cdi::CmdData& cmd, const cc_cdi::ResultRef& result, bool fromCache) {
    if (fromCache) return;
    const Json::Value* value = result.Get<Json::Value>();
    const Json::Value args = value && value->isObject() ? (*value)["args"] : Json::Value();
    SendDeviceInfo(args.isObject() ? args : Json::Value(), cmd.id, std::string());
    const Json::Value fw = args.isObject() ? args["fw_version"] : Json::Value();
    SendFirmwareInfo(fw.isString() ? fw.asString() : std::string());
    const Json::Value features = args.isObject() ? args["features"] : Json::Value();
    if (!features.isObject()) return;
    const std::string scheme = GetText(settings_, cc_cdi::keys::kSchemes);
    for (const std::string& name : features.getMemberNames()) {
        if (!IsPlainName(name)) continue;
        if (requestedFeatures_.isObject() && !requestedFeatures_[name].isNull()) continue;
        requestedFeatures_[name] = features[name];
        utils::PropertyMap props = settings_;
        props.SetValue(cc_cdi::keys::kFeature, name);
        props.SetValue(cc_cdi::keys::kFeatureDesc, requestedFeatures_[name]);
        RequestFeatureService(scheme + "_" + name, props);
    }
}

}  // namespace lua_cdi
}  // namespace device_db
