// The plate-list device service: "anpr.list.put" downloads the list named by
// the command's URL and streams it into the camera's list import through an
// executor (Dahua or Hikvision), answering "anpr.list.put.reply" with the
// HTTP status number as "status".
//
// Threads: the command runs on the service's own context ("cdi." + scheme);
// the executor's download blocks it while its upload runs on a worker thread
// of its own. Cancel (any thread) ends a download in flight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "cdi_services/service_settings.h"

namespace cdi_anpr_list {

ORV_LOG_DECLARE_LOGGER(cdi_anpr_list);

typedef int ErrorCodes;

extern const char* const kAnprListPut;  // "anpr.list.put"
// Registration keys of the list downloads: the hosts lists may come from
// (std::vector<std::string>, empty for any) and the largest list in bytes
// (unsigned long long, 0 for the default).
extern const char* const kListHostsKey;     // "anprListHosts"
extern const char* const kListMaxBytesKey;  // "anprListMaxBytes"
const unsigned long long kDefaultListMaxBytes = 512ull << 20;

std::string DefaultErrMsg(ErrorCodes code);
// The device status when the download status is 200, else the download
// status; 413, 429 and 503 pass, everything else is 400.
ErrorCodes HttpReturnToErrorCode(int download, int device);
int ProtocolToEnum(const std::string& protocol);
int ListTypeToEnum(int n);

struct CloudRequest {
    std::string uid;
    std::string listId;
    std::string listUrl;
    std::int32_t camId = 0;
    std::string cdiUrl;
};

struct ListLimits {
    std::vector<std::string> hosts;
    unsigned long long maxBytes = kDefaultListMaxBytes;
};

class BaseAnprListExecutor {
public:
    BaseAnprListExecutor() = default;
    BaseAnprListExecutor(const BaseAnprListExecutor&) = delete;
    BaseAnprListExecutor& operator=(const BaseAnprListExecutor&) = delete;
    virtual ~BaseAnprListExecutor() = default;
    virtual ErrorCodes Execute(const CloudRequest& request) = 0;
    virtual void Cancel() {}
};

ErrorCodes FillRequestFromJsonCmd(CloudRequest& request, const Json::Value& envelope);
Json::Value MakeBaseReply(const Json::Value& envelope);
void SetReplyStatus(Json::Value& reply, ErrorCodes code, const std::string& reason);

class CdiAnprService : public cdi_services::HttpCommandService {
public:
    CdiAnprService(const boost::shared_ptr<BaseAnprListExecutor>& executor, const utils::PropertyMap& settings);
    ~CdiAnprService() override;
    boost::string_view GetLogTag() const override { return "CdiAnprList"; }
    void Cancel() override;

protected:
    void OnCapsRequested() override;
    void OnDeviceCmd(const cc_cdi::CmdData& cmd) override { OnAnprListPut(cmd); }
    void OnAnprListPut(const cc_cdi::CmdData& cmd);

private:
    boost::shared_ptr<BaseAnprListExecutor> executor_;
};

}  // namespace cdi_anpr_list
