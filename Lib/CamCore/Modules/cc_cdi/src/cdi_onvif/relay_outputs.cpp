#include "cdi_onvif/relay_outputs.h"

#include <stdexcept>

#include <boost/make_shared.hpp>
#include <json/writer.h>
#include <onvif_utils/device.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/query_cdi_service.h"
#include "cc_jsoncmd/arg_rules.h"
#include "cdi_onvif/logger.h"
#include "cdi_onvif/onvif_cdi_service.h"

#define RELAY_LOG(sev, op) ORV_LOG(cdi_onvif, ::orvlog::sev) << op << ": " << logTag_

namespace cdi_onvif {

namespace {

const char* const kTriggerCmd = "device.ctl.relay_output.trigger";
const int kRelayTimeoutMs = 5000;

Json::Value Status(int status, const char* reason) {
    Json::Value result(Json::objectValue);
    result["status"] = status;
    if (reason) result["reason"] = reason;
    return result;
}

}  // namespace

// ---- the executor -------------------------------------------------------------

CmdExecutor::CmdExecutor(const onvif_utils::OnvifConnectParams& connection, const std::string& logTag,
                         const boost::shared_ptr<CancellableCalls>& calls)
    : logTag_(logTag), connection_(connection), calls_(calls) {}

void CmdExecutor::operator()(const cc_cdi::CmdData& cmd) {
    Json::Value result;
    Execute(cmd.cmd, result);
    cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &result, false));
}

bool CmdExecutor::Login(onvif_utils::UserData& user) {
    int64_t delta = 0;
    bool refused = false;
    if (!calls_->TimeDelta(connection_, &delta, kRelayTimeoutMs, &refused)) {
        RELAY_LOG(Error, "Login") << "GetOnvifTimeDelta: Failed to get ONVIF time"
                                  << (refused ? ": the device refused the credentials" : "");
        return false;
    }
    user.user = connection_.user;
    user.password = connection_.password;
    user.timeDelta = delta;
    try {
        calls_->Send(connection_.url, onvif_utils::request::GetCapabilities(user), kRelayTimeoutMs,
                     "CmdExecutor::Login");
    } catch (const std::runtime_error& e) {
        RELAY_LOG(Error, "Login") << e.what();
        return false;
    }
    return true;
}

bool CmdExecutor::GetRelayOutputs(const onvif_utils::UserData& user,
                                  std::vector<onvif_utils::relay_outputs::Properties>& list) {
    try {
        const std::string answer = calls_->Send(connection_.url,
                                                onvif_utils::relay_outputs::request::GetRelayOutputs(user),
                                                kRelayTimeoutMs, "CmdExecutor::GetRelayOutputs");
        onvif_utils::relay_outputs::parser::GetRelayOutputsResponse(answer, list);
    } catch (const std::runtime_error& e) {
        RELAY_LOG(Error, "GetRelayOutputs") << "GetRelayOutputs exception: " << e.what();
        return false;
    }
    return true;
}

bool CmdExecutor::SetRelayOutputState(const onvif_utils::UserData& user, const std::string& token, bool active) {
    try {
        calls_->Send(connection_.url, onvif_utils::relay_outputs::request::SetRelayOutputState(user, token, active),
                     kRelayTimeoutMs, "CmdExecutor::SetRelayOutputState");
    } catch (const std::runtime_error& e) {
        RELAY_LOG(Error, "SetRelayOutputState") << "SetRelayOutputState exception: " << e.what();
        return false;
    }
    return true;
}

void TriggerExecutor::Execute(const Json::Value& cmd, Json::Value& result) {
    const Json::Value& origin = cmd.isObject() ? cmd["origin"] : Json::Value::nullSingleton();
    if (!origin.isString() || origin.asString().empty()) {
        RELAY_LOG(Warning, "Execute") << "refused a command without an origin";
        result = Status(403, "forbidden");
        return;
    }
    const Json::Value& args = cmd["args"];
    using cc_jsoncmd::ArgRule;
    const std::string problem = cc_jsoncmd::ArgsProblem(
        kTriggerCmd, args.isNull() ? Json::Value(Json::objectValue) : args,
        {ArgRule::Text("port", true), ArgRule::Text("state", true, kMaxPattern, "01."),
         ArgRule::Int("delay", 0, kMaxDelayMs, true)});
    if (!problem.empty()) {
        result = Status(400, problem.c_str());
        return;
    }
    const std::string port = args["port"].asString();
    const std::string pattern = args["state"].asString();
    const unsigned delay = args["delay"].asUInt();
    onvif_utils::UserData user;
    std::vector<onvif_utils::relay_outputs::Properties> outputs;
    if (!Login(user) || !GetRelayOutputs(user, outputs)) {
        result = Status(503, "service unavailable");
        return;
    }
    const onvif_utils::relay_outputs::Properties* output = nullptr;
    for (const auto& o : outputs)
        if (o.token == port) {
            output = &o;
            break;
        }
    if (!output) {
        result = Status(404, "port not found");
        return;
    }
    RELAY_LOG(Trace, "Execute") << "port: " << output->token << ", relay mode: " << output->mode;
    bool opened = output->idleState == "open";
    if (output->mode == "monostable") {
        result = SetRelayOutputState(user, output->token, !opened) ? Status(200, nullptr)
                                                                    : Status(503, "service unavailable");
        return;
    }
    for (char c : pattern) {
        if (calls_->IsCancelled()) {
            result = Status(503, "service unavailable");
            return;
        }
        if (c == '0' || c == '1') {
            RELAY_LOG(Trace, "Execute") << "port: " << output->token << ", set state: " << c
                                        << ", opened: " << (opened ? "true" : "false")
                                        << ", send value: " << (opened ? "inactive" : "active");
            if (!SetRelayOutputState(user, output->token, !opened)) {
                result = Status(503, "service unavailable");
                return;
            }
            opened = !opened;
        } else if (c == '.') {
            RELAY_LOG(Trace, "Execute") << "port: " << output->token << ", delay: " << delay << " ms";
            if (!calls_->Sleep(delay)) {
                result = Status(503, "service unavailable");
                return;
            }
        } else {
            result = Status(400, "bad request");
            return;
        }
    }
    result = Status(200, nullptr);
}

// ---- a port -------------------------------------------------------------------

namespace {

std::string LogTagOf(const utils::PropertyMap& settings) {
    const std::string* tag = settings.GetValue<std::string>("logTag");
    return tag ? *tag : std::string();
}

}  // namespace

CmdHandlerService::CmdHandlerService(const onvif_utils::OnvifConnectParams& connection,
                                     const utils::PropertyMap& settings,
                                     const boost::shared_ptr<CancellableCalls>& calls)
    : cc_cdi::SingleCtxService(settings), logTag_(LogTagOf(settings)), connection_(connection), calls_(calls) {}

void CmdHandlerService::LoadCaps(cc_cdi::ServiceCaps& caps) {
    const cc_cdi::Id target = GetChannelStreamId("0");
    auto executor = boost::make_shared<TriggerExecutor>(connection_, logTag_, calls_);
    auto request = boost::make_shared<cc_cdi::Request>(kTriggerCmd, target, shared_from_this(), false, false,
                                                       boost::none);
    request->handler = cc_cdi::StdHandler([executor](const cc_cdi::CmdData& cmd) { (*executor)(cmd); },
                                          cc_cdi::StdHandler::Result());
    caps.cmds[kTriggerCmd] = request;
}

void CmdHandlerService::OnCmd(const cc_cdi::CmdData& cmd) {
    const cc_cdi::Request* request = cc_cdi::GetRequest(cmd);
    if (!request || !request->Handle(cmd)) throw boost::bad_function_call();
}

void CmdHandlerService::OnCapsRequested() {
    cc_cdi::ServiceCaps caps;
    LoadCaps(caps);
    SendCaps(caps);
}

// ---- the relay service ----------------------------------------------------------

OnvifRelayOutputs::OnvifRelayOutputs(const onvif_utils::OnvifConnectParams& connection,
                                     const utils::PropertyMap& settings)
    : logTag_("OnvifRelayOutputs [" + connection.url + "]: "), calls_(boost::make_shared<CancellableCalls>()) {
    const Json::Value* desc = settings.GetValue<Json::Value>(cc_cdi::keys::kFeatureDesc);
    const Json::Value& ports = desc && desc->isObject() ? (*desc)["ports"] : Json::Value::nullSingleton();
    if (ports.isObject()) {
        for (const std::string& name : ports.getMemberNames()) {
            utils::PropertyMap copy(settings);
            copy.SetValue("logTag", logTag_ + "[relay_output/" + name + "] ");
            ports_[name] = boost::shared_ptr<CmdHandlerService>(new CmdHandlerService(connection, copy, calls_),
                                                                &cc_cdi::Service::Deleter);
        }
    }
    ORV_LOG(cdi_onvif, ::orvlog::Info) << "OnvifRelayOutputs" << ": " << logTag_ << "created successfully";
}

OnvifRelayOutputs::~OnvifRelayOutputs() = default;

bool OnvifRelayOutputs::IsOwnThread() const {
    for (const auto& port : ports_)
        if (port.second->IsOwnThread()) return true;
    return false;
}

void OnvifRelayOutputs::AnnounceCaps() {
    if (ports_.empty()) return;
    const boost::shared_ptr<cc_cdi::Service> self = shared_from_this();
    std::size_t left = ports_.size();
    for (const auto& entry : ports_) {
        const boost::shared_ptr<CmdHandlerService> port = entry.second;
        const bool last = --left == 0;
        port->PostCb([port, self, last] { LoadCaps(port, self, last); });
    }
}

void OnvifRelayOutputs::LoadCaps(const boost::shared_ptr<CmdHandlerService>& port,
                                 const boost::shared_ptr<cc_cdi::Service>& relay, bool last) {
    cc_cdi::ServiceCaps caps;
    port->LoadCaps(caps);
    for (auto& entry : caps.cmds)
        if (entry.second) entry.second->service = relay;
    if (last) port->SendCaps(caps);
}

void OnvifRelayOutputs::Accept(cc_cdi::CmdData& cmd) {
    const Json::Value& args = cmd.cmd.isObject() ? cmd.cmd["args"] : Json::Value::nullSingleton();
    const Json::Value port = args.isObject() ? args["port"] : Json::Value();
    if (!port.isString()) {
        // Answered like any other bad argument rather than left unanswered.
        RELAY_LOG(Warning, "Accept") << "got invalid port: "
                                     << (port.isNull() ? std::string() : Json::FastWriter().write(port));
        if (ports_.empty()) return;
        cmd.cmd["args"] = Status(400, "bad request");
    } else {
        auto it = ports_.find(port.asString());
        if (it != ports_.end()) {
            it->second->Accept(cmd);
            return;
        }
        RELAY_LOG(Warning, "Accept") << "got unsupported port: " << port.asString();
        if (ports_.empty()) return;
        cmd.cmd["args"] = Status(404, "port not found");
    }
    const Json::Value& name = cmd.cmd["cmd"];
    auto pass = boost::make_shared<cc_cdi::Request>(name.isString() ? name.asString() : std::string(), cc_cdi::Id(),
                                                    shared_from_this(), false, false, boost::none);
    pass->handler = cc_cdi::StdHandler(&OnvifRelayOutputs::OnPassError, cc_cdi::StdHandler::Result());
    cmd.meta = pass;
    ports_.begin()->second->Accept(cmd);
}

void OnvifRelayOutputs::OnPassError(const cc_cdi::CmdData& cmd) {
    const Json::Value& args = cmd.cmd["args"];
    cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &args, false));
}

void OnvifRelayOutputs::Cancel() {
    calls_->Cancel();
    for (const auto& port : ports_) port.second->Cancel();
}

void OnvifRelayOutputs::Stop() {
    for (const auto& port : ports_) port.second->Stop();
}

}  // namespace cdi_onvif

namespace device_db {

boost::shared_ptr<cc_cdi::Service> QueryOnvifRelayOutputsCdiService(const utils::PropertyMap& settings,
                                                                    Error_t* error) {
    onvif_utils::OnvifConnectParams connection;
    if (!cdi_onvif::ReadOnvifDeviceUrl(settings, &connection)) {
        if (error) *error = kDeviceConfigFailed;
        return {};
    }
    if (error) *error = kNoErrors;
    return cc_cdi::MakeServicePtr(new cdi_onvif::OnvifRelayOutputs(connection, settings));
}

}  // namespace device_db
