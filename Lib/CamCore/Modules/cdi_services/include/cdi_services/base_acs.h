// The access-control device service: carries the person-record commands
// ("acs.person.put", "acs.person.delete", "acs.person.delete_all") to an
// executor that talks to the device, and answers each with
// "<cmd>.reply" {"cam_id", "status", "result" | "reason", "reason_error"},
// where "status" is an HTTP status number.
//
// Threads: the commands run one at a time on the service's own context
// ("cdi." + scheme); an executor's device requests block that thread for
// their whole duration. Cancel (any thread) makes the executor end what it
// is doing at once.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "cdi_services/service_settings.h"

namespace cdi_acs {

ORV_LOG_DECLARE_LOGGER(cdi_acs);

typedef int ErrorCodes;

extern const char* const kAcsPersonPut;        // "acs.person.put"
extern const char* const kAcsPersonDelete;     // "acs.person.delete"
extern const char* const kAcsPersonDeleteAll;  // "acs.person.delete_all"

std::string DefaultErrMsg(ErrorCodes code);
// The device status when the transport status is 200, else the transport
// status; 403, 413, 422, 429 and 503 pass, everything else is 400.
ErrorCodes HttpReturnToErrorCode(int transport, int device);

struct CloudRequest {
    std::string uid;
    std::string cmd;
    std::int32_t camId = 0;
    std::string cdiUrl;
    std::string origin;
    Json::Value args;
};

class BaseAcsExecutor {
public:
    BaseAcsExecutor() = default;
    BaseAcsExecutor(const BaseAcsExecutor&) = delete;
    BaseAcsExecutor& operator=(const BaseAcsExecutor&) = delete;
    virtual ~BaseAcsExecutor() = default;
    // result comes in null and may receive details for the reply.
    virtual ErrorCodes Execute(const CloudRequest& request, Json::Value& result) = 0;
    // Ends a request in flight and every later wait (any thread).
    virtual void Cancel() {}
};

// 200, or 400 for an envelope that is not an object, whose "args" is not an
// object, or whose "uid", "cmd" or "cam_id" does not read as text / integer.
ErrorCodes FillRequestFromJsonCmd(CloudRequest& request, const Json::Value& envelope);
Json::Value MakeBaseReply(const Json::Value& envelope);
void SetReplyStatus(Json::Value& reply, ErrorCodes code, const std::string& reason, const Json::Value& details);

class CdiAcsService : public cdi_services::HttpCommandService {
public:
    CdiAcsService(const boost::shared_ptr<BaseAcsExecutor>& executor, const utils::PropertyMap& settings);
    ~CdiAcsService() override;
    boost::string_view GetLogTag() const override { return "CdiAcs"; }
    void Cancel() override;

protected:
    void OnCapsRequested() override;
    void OnDeviceCmd(const cc_cdi::CmdData& cmd) override { OnAcsCmd(cmd); }
    void OnAcsCmd(const cc_cdi::CmdData& cmd);

private:
    boost::shared_ptr<BaseAcsExecutor> executor_;
};

// The Dahua terminals' person store is not reachable: every command is 400.
class DahuaAcsExecutor : public BaseAcsExecutor {
public:
    ErrorCodes Execute(const CloudRequest& request, Json::Value& result) override;
};

}  // namespace cdi_acs
