#include "onvif_utils/onvif_transport.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include <utils/http_request_helpers.h>
#include <utils/logging.h>
#include <utils/url.h>

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {

namespace {

typedef utils::AbstractHttpRequestCallback Cb;
using impl::parser::Tree;

// Collects the body up to one byte past the parsers' cap, so that an
// oversized answer is refused by them without being held whole.
class CappedBodyCollector : public utils::AbstractSingleShotHttpRequestCallback {
public:
    explicit CappedBodyCollector(size_t cap) : utils::AbstractSingleShotHttpRequestCallback(false), cap(cap) {}

    bool OnHeader(int status, const utils::HttpResponse& response) override {
        body.clear();
        return utils::AbstractSingleShotHttpRequestCallback::OnHeader(status, response);
    }
    bool OnData(const void* data, size_t size) override {
        const size_t room = cap + 1 - body.size();
        body.append(static_cast<const char*>(data), std::min(size, room));
        return body.size() <= cap;
    }

    const size_t cap;
    std::string body;
};

bool KeepsBody(int status) { return status == 200 || status == 400 || status == 500; }

RawAnswer Exchange(utils::ClientCancelWrapper<utils::StreamSocketClient>* client, const std::string& url,
                   const OnvifRequest& request, int timeoutMs, const TransportOptions& options, Cb::Error_t* error) {
    std::string contentType = "application/soap+xml; charset=utf-8";
    if (!request.action.empty()) contentType += "; action=\"" + request.action + "\"";
    utils::HttpRequestParams params;
    params.headers.AddValue("Accept", "*/*");
    params.headers.AddValue("Connection", "Close");
    if (!request.envelope.empty()) params.headers.AddValue("Content-Type", contentType);
    params.body = request.envelope;
    params.timeoutMs = timeoutMs;
    params.tlsPinnedSha256 = options.pinnedSha256;
    params.basicOnlyOverTls = true;
    // The token in the body is the camera's: a signed request is not sent on
    // to another host or port (an unsigned one may follow).
    params.sameOriginRedirectsOnly = request.isSigned;
    CappedBodyCollector collector(options.maxAnswerBytes ? options.maxAnswerBytes : impl::parser::kMaxAnswerBytes);
    utils::impl::PerformHttpRequestWithCallbackImpl(client, "POST", url, params, &collector);
    *error = collector.error;
    int status = collector.statusCode;
    const bool overflow = collector.body.size() > collector.cap;
    if (!collector.completed) {
        UTILS_LOG_DEBUG("utils::PerformHttpRequest") << "Failed to complete PerformHttpRequestWithCallback()";
        status = -1;
        *error = Cb::HttpOtherError;
    } else if (status < 1 || (collector.error != Cb::HttpNoError && !overflow)) {
        UTILS_LOG_DEBUG("utils::PerformHttpRequest")
            << "Request failed, status: " << status << ", error: " << Cb::GetErrorDescription(collector.error);
        // A body cut short is no answer, whatever its status said.
        if (status >= 1) status = -1;
    }
    if (status >= 1 && KeepsBody(status)) return RawAnswer(std::move(collector.body), status);
    return RawAnswer(std::string(), status);
}

std::string Prefix(int status, const std::string& name) {
    return "(" + std::to_string(status) + ")[" + name + "]";
}

// Parses the answer once for the fault check and keeps the tree for the
// caller's parser.
SoapFault CheckFault(const std::string& answer, bool remember, bool logFailure);

}  // namespace

RawAnswer SendRequest(const std::string& url, const OnvifRequest& request, int timeoutMs,
                      const TransportOptions& options) {
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    return SendRequest(&client, url, request, timeoutMs, options);
}

RawAnswer SendRequest(utils::ClientCancelWrapper<utils::StreamSocketClient>* client, const std::string& url,
                      const OnvifRequest& request, int timeoutMs, const TransportOptions& options,
                      Cb::Error_t* errorOut) {
    Cb::Error_t error = Cb::HttpNoError;
    RawAnswer answer = Exchange(client, url, request, timeoutMs, options, &error);
    if (errorOut) *errorOut = error;
    return answer;
}

std::string SendRequestAndGetAnswer(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& name, const TransportOptions& options) {
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    return SendRequestAndGetAnswer(&client, url, request, timeoutMs, name, options);
}

std::string SendRequestAndGetAnswer(utils::ClientCancelWrapper<utils::StreamSocketClient>* client,
                                    const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& name, const TransportOptions& options) {
    Cb::Error_t error = Cb::HttpNoError;
    const RawAnswer answer = Exchange(client, url, request, timeoutMs, options, &error);
    return AnalyzeAnswerOnErrors(url, answer, name, error);
}

std::string AnalyzeAnswerOnErrors(const std::string& url, const RawAnswer& answer, const std::string& name,
                                  Cb::Error_t error) {
    const int status = answer.second;
    if (status >= 1 && KeepsBody(status)) {
        const SoapFault fault = CheckFault(answer.first, status == 200, status == 200);
        if (!fault.code.empty())
            throw std::runtime_error(Prefix(status, name) + "[SOAP] code=`" + fault.code + "', subcode=`" +
                                     fault.subcode + "', description=`" + fault.reason + "', ");
        if (status == 200) return answer.first;
    }
    if (status == 401) throw std::runtime_error(Prefix(status, name) + " ONVIF Unauthorized");
    if (status == -1) {
        if (error == Cb::HttpTimeout || error == Cb::HttpCanceled || error == Cb::HttpOtherError)
            throw std::runtime_error(Prefix(status, name) + " ONVIF request timeout");
        throw std::runtime_error(Prefix(status, name) + " ONVIF request failed: " + Cb::GetErrorDescription(error));
    }
    throw std::runtime_error(Prefix(status, name) + " Wrong ONVIF device addr " + utils::PrepareUrlForLogging(url) +
                             " or ONVIF command not supported");
}

bool IsCredentialsRefusal(const std::string& errorText) {
    return errorText.find("ONVIF Unauthorized") != std::string::npos ||
           errorText.find("NotAuthorized") != std::string::npos;
}

namespace {

SoapFault CheckFault(const std::string& answer, bool remember, bool logFailure) {
    SoapFault fault;
    try {
        if (answer.empty()) throw std::runtime_error("empty answer");
        Tree tree;
        impl::parser::ReadAnswer(answer, tree);
        using impl::parser::recursive_find_string;
        Tree* body = recursive_find_string(tree, "Body");
        if (body && recursive_find_string(*body, "Fault")) {
            if (Tree* code = recursive_find_string(*body, "Code")) {
                if (Tree* value = recursive_find_string(*code, "Value")) fault.code = value->data();
                if (Tree* sub = recursive_find_string(*code, "Subcode"))
                    if (Tree* value = recursive_find_string(*sub, "Value")) fault.subcode = value->data();
            }
            if (Tree* reason = recursive_find_string(*body, "Reason"))
                if (Tree* text = recursive_find_string(*reason, "Text")) fault.reason = text->data();
            fault.code = impl::parser::cutPrefix(fault.code);
            fault.subcode = impl::parser::cutPrefix(fault.subcode);
            fault.reason = impl::parser::cutPrefix(fault.reason);
        }
        if (remember && fault.code.empty()) impl::parser::RememberParsedAnswer(answer, std::move(tree));
    } catch (const std::runtime_error& e) {
        if (logFailure)
            impl::parser::LogParseFailure("onvif_utils::OnvifErrorResponse()", "OnvifErrorResponse: ", e.what(),
                                          answer);
        return SoapFault();
    }
    return fault;
}

}  // namespace

namespace parser {

SoapFault OnvifErrorResponse(const std::string& answer) { return CheckFault(answer, false, true); }

}  // namespace parser
}  // namespace onvif_utils
