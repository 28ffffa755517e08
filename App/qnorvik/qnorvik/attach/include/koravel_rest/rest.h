// The request layer of the cloud REST API: URL and form building, the
// blocking requests, one request on a thread of its own, the reply envelope
// and the typed errors every call reports.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>
#include <orvlog/logger.h>

#include "utils/sockaddr.h"
#include "utils/string_pair_list.h"

namespace utils {
struct HttpProxyInfo;
struct OpensslCaSettings;
}

namespace koravel_rest {

ORV_LOG_DECLARE_LOGGER(attach_rest);

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
    ~Error() override {}
};

class NetworkError : public Error {
public:
    NetworkError() : Error("koravel_rest: network error") {}
    ~NetworkError() override {}
};

class HttpError : public Error {
public:
    explicit HttpError(int status) : Error("koravel_rest: http error"), status_(status) {}
    ~HttpError() override {}
    int Status() const { return status_; }

private:
    int status_;
};

class BadDataError : public Error {
public:
    BadDataError() : Error("koravel_rest: bad data") {}
    explicit BadDataError(const std::string& what) : Error(what) {}
    ~BadDataError() override {}
};

class ApiError : public Error {
public:
    ApiError(unsigned code, const std::string& message)
        : Error("koravel_rest: API error"), code_(code), message_(message) {}
    ~ApiError() override {}
    unsigned Code() const { return code_; }
    const std::string& Message() const { return message_; }

private:
    unsigned code_;
    std::string message_;
};

class TooFrequentApiError : public ApiError {
public:
    TooFrequentApiError(const std::string& message, int retryDelayMs)
        : ApiError(10016, message), retryDelayMs_(retryDelayMs) {}
    ~TooFrequentApiError() override {}
    int RetryDelayMs() const { return retryDelayMs_; }

private:
    int retryDelayMs_;
};

// Ends the blocking requests of one run from another thread. A request
// made on a thread while a RequestAbort::Scope of it lives is bound to it,
// and so is a wait there for an AsyncApiRequest's response: Abort() ends
// the one in progress at once and every later one before it starts, each
// with NetworkError. A run whose caller has gone (a dialog
// closed, the program ending) is so abandoned instead of waited for.
class RequestAbort {
public:
    class Scope {
    public:
        explicit Scope(std::shared_ptr<RequestAbort> abort);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<RequestAbort> previous_;
    };

    RequestAbort() = default;
    RequestAbort(const RequestAbort&) = delete;
    RequestAbort& operator=(const RequestAbort&) = delete;

    void Abort();
    bool Aborted() const;

    // For the request layer: the running request's cancel, null when none;
    // false when the abort came first (nothing is to start).
    bool Bind(std::function<void()> cancel);

private:
    mutable std::mutex lock_;
    bool aborted_ = false;
    std::function<void()> cancel_;
};

namespace details {

// (url, data, status, result), called once per request after the exchange.
typedef boost::function<void(const std::string&, const std::string&, int, const std::string&)> LogHook;

// Fixed for every request of the API.
constexpr int kRequestTimeoutMs = 12000;
// The longest wait a "too frequent" reply may ask for.
constexpr int kMaxRetryDelayMs = 3600 * 1000;

std::string MakeUrl(const std::string& baseUrl, const std::string& path);
std::string ConvertToUrlEncodedString(const utils::StringPairList& params);
bool AddParamIfNotEmpty(const std::string& key, const std::string& value, utils::StringPairList* params);
// Throws NetworkError for a URL that is not https, unless its host is a
// loopback address: credentials never cross a network in clear.
void CheckSecureUrl(const std::string& url);
// "localhost", 127.0.0.0/8 or ::1 (brackets allowed).
bool IsLoopbackHost(const std::string& host);

Json::Value ParseRequestResult(int status, const std::string& body);

Json::Value PerformGetRequest(const std::string& baseUrl, const std::string& path, const utils::StringPairList& params,
                              const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogHook& log);
Json::Value PerformPostRequest(const std::string& baseUrl, const std::string& path,
                               const utils::StringPairList& params, const utils::HttpProxyInfo* proxy,
                               utils::ConnectionMode mode, const LogHook& log);
Json::Value PerformPutRequest(const std::string& baseUrl, const std::string& path, const utils::StringPairList& params,
                              const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogHook& log);
Json::Value PerformDeleteRequest(const std::string& baseUrl, const std::string& path,
                                 const utils::StringPairList& params, const utils::HttpProxyInfo* proxy,
                                 utils::ConnectionMode mode, const LogHook& log);

void DefaultLogGetRequest(const std::string& url, const std::string& data, int status, const std::string& result);
void DefaultLogPostRequest(const std::string& url, const std::string& data, int status, const std::string& result);
void DefaultLogPutRequest(const std::string& url, const std::string& data, int status, const std::string& result);
void DefaultLogDeleteRequest(const std::string& url, const std::string& data, int status, const std::string& result);
void HidePasswordLogPostRequest(const std::string& url, const std::string& data, int status,
                                const std::string& result);

// What the hooks write: form text with every "password" value "~password~";
// a reply with "response"."password"/"session_id" as "*****"; a URL with its
// "session" query value and the id after "public/sessions/" as "*****".
std::string MaskFormPasswords(const std::string& form);
std::string MaskReplyCredentials(const std::string& body);
std::string MaskUrlSession(const std::string& url);

class AsyncApiRequest {
public:
    // ca (may be null) replaces the process's trusted CAs for this request.
    static boost::shared_ptr<AsyncApiRequest> Invoke(const std::string& method, const std::string& baseUrl,
                                                     const std::string& path, const utils::StringPairList& params,
                                                     const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode,
                                                     const LogHook& log,
                                                     const std::shared_ptr<const utils::OpensslCaSettings>& ca = {});
    AsyncApiRequest(const LogHook& log, const std::string& url, const std::string& data);
    ~AsyncApiRequest();
    AsyncApiRequest(const AsyncApiRequest&) = delete;
    AsyncApiRequest& operator=(const AsyncApiRequest&) = delete;

    Json::Value GetResponse();
    void Cancel();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace details
}  // namespace koravel_rest
