#include "cdi_services/base_anpr_list.h"

#include <boost/make_shared.hpp>

#include "cdi_services/cdi_anpr.h"
#include "utils/url.h"

namespace cdi_anpr_list {

ORV_LOG_DEFINE_NAMED_LOGGER(cdi_anpr_list, "cdi_anpr_list")

#define ANPR_LOG(sev, op) ORV_LOG(cdi_anpr_list, ::orvlog::sev) << op << ": "

const char* const kAnprListPut = "anpr.list.put";
const char* const kListHostsKey = "anprListHosts";
const char* const kListMaxBytesKey = "anprListMaxBytes";

std::string DefaultErrMsg(ErrorCodes code) {
    switch (code) {
    case 200: return "OK";
    case 400: return "Bad request";
    case 413: return "To many plates";
    case 429: return "Too many requests";
    case 503: return "Protocol unsupported or host, port is unavailable";
    default: return "internal error";
    }
}

ErrorCodes HttpReturnToErrorCode(int download, int device) {
    const int status = download == 200 ? device : download;
    return status == 413 || status == 429 || status == 503 ? status : 400;
}

int ProtocolToEnum(const std::string& protocol) {
    if (protocol == "dahua") return 1;
    if (protocol == "hikvision") return 2;
    return 0;
}

int ListTypeToEnum(int n) { return n >= 1 && n <= 3 ? n : 0; }

ErrorCodes FillRequestFromJsonCmd(CloudRequest& request, const Json::Value& envelope) {
    if (!envelope.isObject()) return 400;
    if (envelope.isMember("uid") && !cdi_services::ReadText(envelope["uid"], &request.uid)) return 400;
    const Json::Value& args = envelope["args"];
    if (!args.isObject()) return 400;
    if (args.isMember("cam_id") && !cdi_services::ReadCamId(args["cam_id"], &request.camId)) return 400;
    const Json::Value& list = args["list"];
    if (!list.isObject()) return 400;
    if (list.isMember("id") && !cdi_services::ReadText(list["id"], &request.listId)) return 400;
    if (list.isMember("url") && !cdi_services::ReadText(list["url"], &request.listUrl)) return 400;
    return 200;
}

Json::Value MakeBaseReply(const Json::Value& envelope) {
    Json::Value reply(Json::objectValue);
    reply["cmd"] = "anpr.list.put.reply";
    reply["uid"] = envelope.isObject() ? envelope["uid"] : Json::Value();
    const Json::Value& args = envelope.isObject() ? envelope["args"] : Json::Value::nullSingleton();
    reply["args"] = Json::Value(Json::objectValue);
    reply["args"]["cam_id"] = args.isObject() ? args["cam_id"] : Json::Value();
    return reply;
}

void SetReplyStatus(Json::Value& reply, ErrorCodes code, const std::string& reason) {
    Json::Value& args = reply["args"];
    args["status"] = code;
    if (code != 200) args["reason"] = reason.empty() ? DefaultErrMsg(code) : reason;
}

CdiAnprService::CdiAnprService(const boost::shared_ptr<BaseAnprListExecutor>& executor,
                               const utils::PropertyMap& settings)
    : cdi_services::HttpCommandService(settings, "CdiAnprService"), executor_(executor) {
    ANPR_LOG(Debug, "CdiAnprService") << "Create CDI service ANPR for : " << utils::PrepareUrlForLogging(CdiUrl());
}

CdiAnprService::~CdiAnprService() = default;

void CdiAnprService::Cancel() {
    cdi_services::HttpCommandService::Cancel();
    if (executor_) executor_->Cancel();
}

void CdiAnprService::OnCapsRequested() { Announce({kAnprListPut}); }

void CdiAnprService::OnAnprListPut(const cc_cdi::CmdData& cmd) {
    CloudRequest request;
    ErrorCodes code = FillRequestFromJsonCmd(request, cmd.cmd);
    request.cdiUrl = CdiUrl();
    Json::Value reply = MakeBaseReply(cmd.cmd);
    if (code == 200) {
        code = executor_->Execute(request);
        SetReplyStatus(reply, code, std::string());
    } else {
        SetReplyStatus(reply, code, DefaultErrMsg(code));
        ANPR_LOG(Error, "OnAnprListPut") << " command error: " << DefaultErrMsg(code);
    }
    cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, true));
}

}  // namespace cdi_anpr_list

namespace device_db {

namespace {

cdi_anpr_list::ListLimits ReadLimits(const utils::PropertyMap& settings) {
    cdi_anpr_list::ListLimits limits;
    if (const auto* hosts = settings.GetValue<std::vector<std::string>>(cdi_anpr_list::kListHostsKey))
        limits.hosts = *hosts;
    if (const auto* max = settings.GetValue<unsigned long long>(cdi_anpr_list::kListMaxBytesKey))
        if (*max > 0) limits.maxBytes = *max;
    return limits;
}

template <class Executor>
boost::shared_ptr<cc_cdi::Service> MakeAnprService(const utils::PropertyMap& settings, Error_t* error) {
    return cdi_services::MakeHttpCommandService(settings, error, [&settings] {
        return new cdi_anpr_list::CdiAnprService(boost::make_shared<Executor>(ReadLimits(settings)), settings);
    });
}

const impl::FunctionFactory kIsapiAnpr("isapi_anpr", &QueryHikvisionAnprCdiService);
const impl::FunctionFactory kDahuaAnpr("dahua_anpr", &QueryDahuaAnprCdiService);
const impl::FunctionFactory kDhAnpr("dh_anpr", &QueryDahuaAnprCdiService);

}  // namespace

boost::shared_ptr<cc_cdi::Service> QueryHikvisionAnprCdiService(const utils::PropertyMap& settings, Error_t* error) {
    return MakeAnprService<cdi_anpr_list::HikvisionAnprListExecutor>(settings, error);
}

boost::shared_ptr<cc_cdi::Service> QueryDahuaAnprCdiService(const utils::PropertyMap& settings, Error_t* error) {
    return MakeAnprService<cdi_anpr_list::DahuaAnprListExecutor>(settings, error);
}

}  // namespace device_db
