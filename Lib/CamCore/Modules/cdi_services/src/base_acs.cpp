#include "cdi_services/base_acs.h"

#include <climits>

#include <boost/make_shared.hpp>

#include "cdi_services/cdi_acs.h"
#include "utils/url.h"

namespace cdi_acs {

ORV_LOG_DEFINE_NAMED_LOGGER(cdi_acs, "cdi_acs")

#define ACS_LOG(sev, op) ORV_LOG(cdi_acs, ::orvlog::sev) << op << ": "

const char* const kAcsPersonPut = "acs.person.put";
const char* const kAcsPersonDelete = "acs.person.delete";
const char* const kAcsPersonDeleteAll = "acs.person.delete_all";

std::string DefaultErrMsg(ErrorCodes code) {
    switch (code) {
    case 200: return "OK";
    case 400: return "Bad request";
    case 403: return "Forbidden";
    case 413: return "Too many records";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 429: return "Too many requests";
    case 503: return "Protocol unsupported or host, port is unavailable";
    default: return "internal error";
    }
}

ErrorCodes HttpReturnToErrorCode(int transport, int device) {
    const int status = transport == 200 ? device : transport;
    switch (status) {
    case 403:
    case 413:
    case 422:
    case 429:
    case 503: return status;
    default: return 400;
    }
}

ErrorCodes FillRequestFromJsonCmd(CloudRequest& request, const Json::Value& envelope) {
    if (!envelope.isObject()) return 400;
    std::string text;
    if (envelope.isMember("uid")) {
        if (!cdi_services::ReadText(envelope["uid"], &request.uid)) return 400;
    }
    if (envelope.isMember("cmd")) {
        if (!cdi_services::ReadText(envelope["cmd"], &request.cmd)) return 400;
    }
    const Json::Value& origin = envelope["origin"];
    if (origin.isString()) request.origin = origin.asString();
    const Json::Value& args = envelope["args"];
    if (!args.isObject()) return 400;
    if (args.isMember("cam_id") && !cdi_services::ReadCamId(args["cam_id"], &request.camId)) return 400;
    request.args = args;
    return 200;
}

Json::Value MakeBaseReply(const Json::Value& envelope) {
    Json::Value reply(Json::objectValue);
    const Json::Value& cmd = envelope.isObject() ? envelope["cmd"] : Json::Value::nullSingleton();
    reply["cmd"] = (cmd.isString() ? cmd.asString() : std::string()) + ".reply";
    reply["uid"] = envelope.isObject() ? envelope["uid"] : Json::Value();
    const Json::Value& args = envelope.isObject() ? envelope["args"] : Json::Value::nullSingleton();
    reply["args"] = Json::Value(Json::objectValue);
    reply["args"]["cam_id"] = args.isObject() ? args["cam_id"] : Json::Value();
    return reply;
}

void SetReplyStatus(Json::Value& reply, ErrorCodes code, const std::string& reason, const Json::Value& details) {
    Json::Value& args = reply["args"];
    args["status"] = code;
    if (code == 200) {
        if (!details.empty()) args["result"] = details;
        return;
    }
    args["reason"] = reason.empty() ? DefaultErrMsg(code) : reason;
    args["reason_error"] = details;
}

CdiAcsService::CdiAcsService(const boost::shared_ptr<BaseAcsExecutor>& executor, const utils::PropertyMap& settings)
    : cdi_services::HttpCommandService(settings, "CdiAcsService"), executor_(executor) {
    ACS_LOG(Debug, "CdiAcsService") << "Create CDI service ACS for : " << utils::PrepareUrlForLogging(CdiUrl());
}

CdiAcsService::~CdiAcsService() = default;

void CdiAcsService::Cancel() {
    cdi_services::HttpCommandService::Cancel();
    if (executor_) executor_->Cancel();
}

void CdiAcsService::OnCapsRequested() { Announce({kAcsPersonPut, kAcsPersonDelete, kAcsPersonDeleteAll}); }

void CdiAcsService::OnAcsCmd(const cc_cdi::CmdData& cmd) {
    CloudRequest request;
    ErrorCodes code = FillRequestFromJsonCmd(request, cmd.cmd);
    request.cdiUrl = CdiUrl();
    Json::Value reply = MakeBaseReply(cmd.cmd);
    if (code == 200 && request.cmd == kAcsPersonDeleteAll) {
        // Wiping a terminal's persons is taken only from a transport that
        // says where the command came from, and is written down.
        if (request.origin.empty()) {
            code = 403;
            ACS_LOG(Error, "OnAcsCmd") << " command refused: " << request.cmd << " without origin, target "
                                       << cmd.id.Str() << ", uid " << request.uid;
        } else {
            ACS_LOG(Warning, "OnAcsCmd") << request.cmd << " from " << request.origin << ", target " << cmd.id.Str()
                                         << ", uid " << request.uid;
        }
        if (code != 200) {
            SetReplyStatus(reply, code, DefaultErrMsg(code), Json::Value());
            cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, true));
            return;
        }
    }
    if (code == 200) {
        Json::Value result;
        code = executor_->Execute(request, result);
        SetReplyStatus(reply, code, std::string(), result);
    } else {
        SetReplyStatus(reply, code, DefaultErrMsg(code), Json::Value());
        ACS_LOG(Error, "OnAcsCmd") << " command error: " << DefaultErrMsg(code);
    }
    cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, true));
}

ErrorCodes DahuaAcsExecutor::Execute(const CloudRequest&, Json::Value&) {
    ACS_LOG(Debug, "Execute") << "Start Request";
    ACS_LOG(Warning, "Execute") << "ACS system not implemented for Dahua";
    ACS_LOG(Debug, "Execute") << "End Request";
    return 400;
}

}  // namespace cdi_acs

namespace device_db {

namespace {

template <class Executor>
boost::shared_ptr<cc_cdi::Service> MakeAcsService(const utils::PropertyMap& settings, Error_t* error) {
    return cdi_services::MakeHttpCommandService(settings, error, [&settings] {
        return new cdi_acs::CdiAcsService(boost::make_shared<Executor>(), settings);
    });
}

const impl::FunctionFactory kIsapiAcs("isapi_acs", &QueryHikvisionAcsCdiService);
const impl::FunctionFactory kDahuaAcs("dahua_acs", &QueryDahuaAcsCdiService);
const impl::FunctionFactory kDhAcs("dh_acs", &QueryDahuaAcsCdiService);

}  // namespace

boost::shared_ptr<cc_cdi::Service> QueryHikvisionAcsCdiService(const utils::PropertyMap& settings, Error_t* error) {
    return MakeAcsService<cdi_acs::HikvisionAcsExecutor>(settings, error);
}

boost::shared_ptr<cc_cdi::Service> QueryDahuaAcsCdiService(const utils::PropertyMap& settings, Error_t* error) {
    return MakeAcsService<cdi_acs::DahuaAcsExecutor>(settings, error);
}

}  // namespace device_db
