// The Hikvision access-control executor: person records and face pictures
// over the terminal's ISAPI JSON interface (Digest or Basic with the
// credentials of "cdiUrl"), and the checks of the terminal's answers.
//
// Threads: Execute runs on the access-control service's context, one command
// at a time; Cancel and the destructor may come from another thread and end
// the request in flight and the waits between progress polls at once.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "cdi_services/base_acs.h"
#include "utils/http_client.h"

namespace cdi_acs {

extern const char* const kPersonInfo;
extern const char* const kPersonId;
extern const char* const kPersonName;
extern const char* const kGroup;
extern const char* const kPassword;
extern const char* const kValidTime;
extern const char* const kBeginTime;
extern const char* const kEndTime;
extern const char* const kUserVerifyMode;
extern const char* const kImageList;
extern const char* const kImageList_Url;
extern const char* const kDeviceSpecificPersonInfo;
extern const char* const kDeviceSpecificPersonInfo_localPersonId;

// The largest face picture taken from a URL.
const size_t kMaxFacePictureBytes = 1 << 20;

// Downloads a face picture: http(s) only, no redirect, at most
// kMaxFacePictureBytes counted while receiving, JPEG only. On failure record
// gets "http_code" and "http_response_content"; true only for a 200 answer
// that passed the checks. The executor's client for it is held to the
// addresses a command may aim at (utils::RestrictToOutboundAddresses).
bool GetImage(utils::ClientCancelWrapper<utils::StreamSocketClient>* client, const std::string& url,
              std::string& picture, Json::Value& record, int timeoutMs);

class HikvisionAcsExecutor : public BaseAcsExecutor {
public:
    explicit HikvisionAcsExecutor(int pollIntervalMs = 5000);
    ~HikvisionAcsExecutor() override;
    ErrorCodes Execute(const CloudRequest& request, Json::Value& result) override;
    void Cancel() override;

    class HikvisionAcsExecutorImpl;

private:
    std::unique_ptr<HikvisionAcsExecutorImpl> impl_;
};

// The terminal's answer checks, open for the fuzzer and the tests.
namespace isapi {
bool CheckResponceContent(const utils::HttpResponse& header, std::string& body, bool checkStatus, Json::Value& record);
bool GetJsonApiResponse(const std::string& body, Json::Value& record);
bool CheckJsonApiResponse(const std::string& body, Json::Value& record);
}  // namespace isapi

}  // namespace cdi_acs
