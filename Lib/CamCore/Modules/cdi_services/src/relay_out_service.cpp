#include "cdi_services/relay_out_service.h"

#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "cc_cdi/handlers.h"
#include "cdi_services/lua_cdi_service.h"

#define RELAY_LOG(sev, op) ORV_LOG(cdi_lua, ::orvlog::sev) << op << ": <" << logTag_ << "> "

namespace device_db {
namespace lua_cdi {

namespace {
const char* const kErrorPassCmd = "device.ctl.relay_output.trigger";
}

RelayOutService::RelayOutService() {
    errorPass_ = boost::make_shared<cc_cdi::Request>(kErrorPassCmd, cc_cdi::Id(), boost::shared_ptr<cc_cdi::Service>(),
                                                     false, false, boost::none);
    errorPass_->handler = cc_cdi::StdHandler(&RelayOutService::OnPassError, cc_cdi::StdHandler::Result());
}

RelayOutService::~RelayOutService() = default;

boost::shared_ptr<cc_cdi::Service> RelayOutService::Create(const std::string& scriptPath,
                                                           const utils::PropertyMap& settings, Error_t* error) {
    if (error) *error = kNoErrors;
    RelayOutService* relay = new RelayOutService();
    boost::shared_ptr<cc_cdi::Service> ptr = cc_cdi::MakeServicePtr(relay);
    const Json::Value* desc = settings.GetValue<Json::Value>(cc_cdi::keys::kFeatureDesc);
    const Json::Value& ports = desc && desc->isObject() ? (*desc)["ports"] : Json::Value::nullSingleton();
    if (ports.isObject()) {
        for (const std::string& name : ports.getMemberNames()) {
            utils::PropertyMap portSettings = settings;
            portSettings.SetValue("logTag", "relay_out" + name);
            boost::shared_ptr<LuaCdiService> port(new LuaCdiService(scriptPath, portSettings), &cc_cdi::Service::Deleter);
            relay->ports_[name] = port;
            if (relay->logTag_.empty()) relay->logTag_ = port->CreateLogTag(scriptPath, settings);
        }
    }
    return ptr;
}

bool RelayOutService::IsOwnThread() const {
    for (const auto& port : ports_)
        if (port.second->IsOwnThread()) return true;
    return false;
}

void RelayOutService::AnnounceCaps() {
    if (ports_.empty()) return;
    const boost::shared_ptr<cc_cdi::Service> self = shared_from_this();
    size_t left = ports_.size();
    for (const auto& port : ports_) {
        const boost::shared_ptr<LuaCdiService> service = port.second;
        if (--left > 0)
            service->PostCb([service] { LoadCaps(service); });
        else
            service->PostCb([service, self] { LoadAndAnnounceCaps(service, self); });
    }
}

void RelayOutService::LoadCaps(const boost::shared_ptr<LuaCdiService>& port) {
    cc_cdi::ServiceCaps caps;
    Json::Value info;
    port->LoadCaps(caps, info);
}

void RelayOutService::LoadAndAnnounceCaps(const boost::shared_ptr<LuaCdiService>& port,
                                          const boost::shared_ptr<cc_cdi::Service>& relay) {
    cc_cdi::ServiceCaps caps;
    Json::Value info;
    port->LoadCaps(caps, info);
    Json::Value ccInfo = info.isObject() ? info["cc_info"] : Json::Value();
    for (auto& entry : caps.cmds)
        if (entry.second) entry.second->service = relay;
    port->SendCaps(caps);
    cc_cdi::Service::AddCcInfo(caps, ccInfo);
    port->SendCcInfo(ccInfo, boost::string_view());
}

void RelayOutService::Accept(cc_cdi::CmdData& cmd) {
    const Json::Value& args = cmd.cmd.isObject() ? cmd.cmd["args"] : Json::Value::nullSingleton();
    const Json::Value port = args.isObject() ? args["port"] : Json::Value();
    if (!port.isString()) {
        RELAY_LOG(Warning, "Accept") << "got invalid port "
                                     << (port.isNull() ? std::string() : Json::FastWriter().write(port));
        return;
    }
    auto it = ports_.find(port.asString());
    if (it != ports_.end()) {
        it->second->Accept(cmd);
        return;
    }
    if (ports_.empty()) return;
    // The error pass answers as the relay; a copy per command keeps the
    // relay from owning itself.
    boost::shared_ptr<cc_cdi::Request> pass = boost::make_shared<cc_cdi::Request>(*errorPass_);
    pass->service = shared_from_this();
    cmd.meta = pass;
    Json::Value reply(Json::objectValue);
    reply["status"] = 404;
    reply["Reason"] = "port not found";
    cmd.cmd["args"] = reply;
    RELAY_LOG(Warning, "Accept") << "got unsupported port " << port.asString();
    ports_.begin()->second->Accept(cmd);
}

void RelayOutService::OnPassError(const cc_cdi::CmdData& cmd) {
    const Json::Value& args = cmd.cmd["args"];
    cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &args, false));
}

void RelayOutService::Cancel() {
    for (const auto& port : ports_) port.second->Cancel();
}

void RelayOutService::Stop() {
    for (const auto& port : ports_) port.second->Stop();
}

}  // namespace lua_cdi
}  // namespace device_db
