#include "cdi_services/cdi_anpr.h"

#include <sstream>

#include "cdi_services/service_settings.h"
#include "utils/http_redirector.h"
#include "utils/http_request_helpers.h"
#include "utils/outbound_address.h"

namespace cdi_anpr_list {

#define ANPR_LOG(sev, op) ORV_LOG(cdi_anpr_list, ::orvlog::sev) << op << ": "

namespace {

const char* const kDahuaRequest = "cgi-bin/trafficRecord.cgi?action=uploadFile&format=CSV&code=utf-8&Type=";
const char* const kDahuaListTypeBlack = "TrafficBlackList";
const char* const kDahuaListTypeWhite = "TrafficRedList";
const char* const kHikvisionRequest = "ISAPI/Traffic/channels/1/licensePlateAuditData";
const char* const kRequestCompliteOk = "OK";
const char* const kRequestCompliteError = "Error";

// What tells the two cameras apart.
struct Vendor {
    const char* method;
    int timeoutMs;
    const char* success;
    const char* failure;
    bool dahua;
};

const Vendor kDahua = {"POST", 120000, "Dahua ANPR list sync request success", "Dahua ANPR list sync request error.",
                       true};
const Vendor kHikvision = {"PUT", 30000, "Hikvision ANPR list sync request success",
                           "Hikvision ANPR list sync request error.", false};

// Counts the list while relaying it: a list past the cap ends the download.
class CappedRelay : public utils::AbstractSingleShotHttpRequestCallback {
public:
    CappedRelay(utils::HttpRequestRedirector* inner, unsigned long long cap)
        : AbstractSingleShotHttpRequestCallback(true), inner_(inner), cap_(cap) {}
    bool OnHeader(int status, const utils::HttpResponse& response) override {
        AbstractSingleShotHttpRequestCallback::OnHeader(status, response);
        std::string text;
        if (status == 200 && response.Options()->Value("Content-Length", &text, true, nullptr) &&
            std::strtoull(text.c_str(), nullptr, 10) > cap_) {
            tooLarge = true;
            return false;
        }
        return inner_->OnHeader(status, response);
    }
    bool OnData(const void* data, size_t size) override {
        received_ += size;
        if (received_ > cap_) {
            tooLarge = true;
            return false;
        }
        return inner_->OnData(data, size);
    }
    CompletionAction OnMessageComplete(Error_t error) override {
        AbstractSingleShotHttpRequestCallback::OnMessageComplete(error);
        return inner_->OnMessageComplete(error);
    }
    bool tooLarge = false;

private:
    utils::HttpRequestRedirector* inner_;
    unsigned long long cap_;
    unsigned long long received_ = 0;
};

}  // namespace

class AnprListRelay {
public:
    AnprListRelay(const Vendor& vendor, const ListLimits& limits) : vendor_(vendor), limits_(limits) {
        // The command names the list's address: the server's neighbourhood is out of its reach.
        utils::RestrictToOutboundAddresses(&client_, "anpr.list.put");
    }
    ~AnprListRelay() { client_.Cancel(); }
    void Cancel() { client_.Cancel(); }
    ErrorCodes Execute(const CloudRequest& request);

private:
    const Vendor& vendor_;
    ListLimits limits_;
    utils::ClientCancelWrapper<utils::StreamSocketClient> client_;
};

ErrorCodes AnprListRelay::Execute(const CloudRequest& request) {
    ANPR_LOG(Debug, "Execute") << "Start Request";
    utils::HttpRequestParams params;
    params.timeoutMs = vendor_.timeoutMs;
    params.maxRedirects = 0;
    // Large reads: each one is handed to the upload as one piece.
    params.bodyBufferSize = 256 * 1024;
    std::string url = request.cdiUrl;
    if (vendor_.dahua) {
        if (request.listId == kDahuaListTypeBlack) {
            url += std::string(kDahuaRequest) + kDahuaListTypeBlack;
        } else if (request.listId == kDahuaListTypeWhite) {
            url += std::string(kDahuaRequest) + kDahuaListTypeWhite;
        } else {
            ANPR_LOG(Error, "Execute") << "Build request url for camera fail";
            return 400;
        }
    } else {
        url += kHikvisionRequest;
    }
    if (!cdi_services::IsHttpUrl(request.listUrl) || !cdi_services::HostAllowed(request.listUrl, limits_.hosts)) {
        ANPR_LOG(Error, "Execute") << "the list address is not an allowed http(s) URL";
        ANPR_LOG(Debug, "Execute") << "End Request";
        return 400;
    }
    std::ostringstream answer;
    utils::HttpRequestRedirector redirector(&answer, vendor_.method, url, vendor_.timeoutMs, false);
    CappedRelay capped(&redirector, limits_.maxBytes);
    utils::PerformHttpRequestWithCallback(&client_, "GET", request.listUrl, params, &capped);
    const int download = redirector.statusCode == 200 ? 200 : -1;
    utils::AbstractSingleShotHttpRequestCallback* sender = redirector.GetSenderCallback();
    const int import = sender->statusCode;
    const std::string body = answer.str();
    ErrorCodes result = 400;
    if (capped.tooLarge) {
        ANPR_LOG(Error, "Execute") << vendor_.failure << " The list is larger than " << limits_.maxBytes << " bytes";
        result = 413;
    } else if (download == 200 && import == 200 && redirector.error == utils::AbstractHttpRequestCallback::HttpNoError) {
        if (body.find(kRequestCompliteOk) != std::string::npos) {
            ANPR_LOG(Info, "Execute") << vendor_.success;
            result = 200;
        } else if (body.find(kRequestCompliteError) != std::string::npos) {
            ANPR_LOG(Error, "Execute") << vendor_.failure;
            ANPR_LOG(Debug, "Execute") << "Camera API Response: '" << body << "'";
        }
    } else {
        ANPR_LOG(Error, "Execute") << vendor_.failure;
        ANPR_LOG(Debug, "Execute") << "Error code cloud req: " << download << ", error code api req: " << import
                                   << ", sender complete: " << (sender->completed ? "true" : "false")
                                   << ", camera API Response: '" << body << "'";
        result = HttpReturnToErrorCode(download, import);
    }
    ANPR_LOG(Debug, "Execute") << "End Request";
    return result;
}

AnprListRelayExecutor::AnprListRelayExecutor(AnprListRelay* relay) : impl_(relay) {}
AnprListRelayExecutor::~AnprListRelayExecutor() = default;
ErrorCodes AnprListRelayExecutor::Execute(const CloudRequest& request) { return impl_->Execute(request); }
void AnprListRelayExecutor::Cancel() { impl_->Cancel(); }

DahuaAnprListExecutor::DahuaAnprListExecutor(const ListLimits& limits)
    : AnprListRelayExecutor(new AnprListRelay(kDahua, limits)) {}

HikvisionAnprListExecutor::HikvisionAnprListExecutor(const ListLimits& limits)
    : AnprListRelayExecutor(new AnprListRelay(kHikvision, limits)) {}

}  // namespace cdi_anpr_list
