#include "koravel_rest/rest.h"

#include <arpa/inet.h>

#include <cmath>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "utils/http_request_helpers.h"
#include "utils/url.h"

namespace koravel_rest {

ORV_LOG_DEFINE_LOGGER_EX(attach_rest, "attach_rest", true);

#define REST_LOG(sev, op) ORV_LOG(attach_rest, ::orvlog::sev) << op << ": "

namespace details {

namespace {

// A reply larger than this is no API reply.
constexpr size_t kMaxReplySize = 64 * 1024 * 1024;

utils::HttpRequestParams BaseParams(const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode) {
    utils::HttpRequestParams params;
    params.timeoutMs = kRequestTimeoutMs;
    params.maxRedirects = 4;
    params.sameOriginRedirectsOnly = true;
    params.hideTargetInLog = true;
    params.connectionMode = mode;
    if (proxy && !proxy->host.empty()) params.proxy = *proxy;
    return params;
}

// The abort the requests of this thread are bound to (RequestAbort::Scope).
thread_local std::shared_ptr<RequestAbort> t_abort;

int Perform(const std::string& method, const std::string& url, const std::string& body,
            const utils::StringPairList& headers, const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode,
            std::string* reply) {
    utils::HttpRequestParams params = BaseParams(proxy, mode);
    params.headers = headers;
    params.body = body;
    const std::shared_ptr<RequestAbort> abort = t_abort;
    if (!abort) return utils::PerformHttpRequest(method, url, params, reply, nullptr);
    utils::ClientCancelWrapper<utils::StreamSocketClient> client;
    if (!abort->Bind([&client] { client.Cancel(); })) {
        REST_LOG(Info, "Perform") << "the run was aborted; the request is not made";
        return -1;
    }
    const utils::HttpOutcome outcome = utils::impl::PerformCollectingHttpRequest(
        &client, method, url, params, utils::kMaxCollectedBodySize, reply, nullptr);
    abort->Bind(nullptr);
    if (client.IsCancelled()) REST_LOG(Info, "Perform") << "the request was aborted";
    if (outcome.Succeeded()) return outcome.status;
    return outcome.status < 1 ? outcome.status : -1;
}

std::string Quote(const std::string& v) { return "`" + v + "'"; }

void WriteLine(const char* hook, const char* label, const std::string& url, int status, const char* dataKey,
               const std::string& data, const std::string& result) {
    ORV_LOG_WITH(orv_log_logger__attach_rest, ::orvlog::Debug, true)
        << hook << ": " << label << "url=" << Quote(MaskUrlSession(url)) << ", status=" << status
        << (dataKey ? std::string(", ") + dataKey + "=" + data : std::string())
        << ", result=" << Quote(MaskReplyCredentials(result));
}

}  // namespace

std::string MakeUrl(const std::string& baseUrl, const std::string& path) {
    if (baseUrl.empty()) throw NetworkError();
    return baseUrl + (baseUrl.back() == '/' ? "" : "/") + path;
}

std::string ConvertToUrlEncodedString(const utils::StringPairList& params) {
    std::string out;
    std::string key, value;
    for (size_t i = 0; i < params.Size(); ++i) {
        params.Value(i, &key, &value);
        if (i) out += '&';
        out += utils::UrlEscape(key) + "=" + utils::UrlEscape(value);
    }
    return out;
}

bool AddParamIfNotEmpty(const std::string& key, const std::string& value, utils::StringPairList* params) {
    if (value.empty()) return false;
    params->AddValue(key, value);
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    std::string h = host;
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    in_addr a4;
    if (::inet_pton(AF_INET, h.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    if (::inet_pton(AF_INET6, h.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}

void CheckSecureUrl(const std::string& text) {
    utils::Url url;
    if (!url.Parse(text, true)) throw Error("koravel_rest: the API address is not a URL");
    if (url.Scheme() == "https") return;
    if (url.Scheme() == "http" && IsLoopbackHost(url.Host())) return;
    throw Error("koravel_rest: the API address must be https");
}

Json::Value ParseRequestResult(int status, const std::string& body) {
    if (status < 0) throw NetworkError();
    if (status != 200) throw HttpError(status);
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root, true)) throw BadDataError();
    try {
        if (!root.isObject() || !root.isMember("success") || !root.isMember("response")) throw BadDataError();
        if (root["success"].asBool()) return root["response"];
        const Json::Value& response = root["response"];
        if (!response.isObject() || !response.isMember("code")) throw BadDataError();
        const unsigned code = response["code"].asUInt();
        const std::string message = response.isMember("message") ? response["message"].asString() : std::string();
        if (code != 10016) throw ApiError(code, message);
        double seconds = response.isMember("details") ? response["details"].asDouble() : 30.0;
        // A wait the caller can live with: none below 0, an hour at most.
        if (!(seconds >= 0)) seconds = 0;
        if (seconds > kMaxRetryDelayMs / 1000) seconds = kMaxRetryDelayMs / 1000;
        throw TooFrequentApiError(message, static_cast<int>(std::trunc(seconds * 1000)));
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("koravel_rest: ") + e.what());
    }
}

Json::Value PerformGetRequest(const std::string& baseUrl, const std::string& path, const utils::StringPairList& params,
                              const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogHook& log) {
    std::string url = MakeUrl(baseUrl, path);
    if (params.Size()) url += "?" + ConvertToUrlEncodedString(params);
    CheckSecureUrl(url);
    utils::StringPairList headers;
    headers.AddValue("Accept", "*/*");
    std::string body;
    const int status = Perform("GET", url, std::string(), headers, proxy, mode, &body);
    log(url, std::string(), status, body);
    return ParseRequestResult(status, body);
}

namespace {
Json::Value PerformFormRequest(const char* method, const std::string& baseUrl, const std::string& path,
                               const utils::StringPairList& params, const utils::HttpProxyInfo* proxy,
                               utils::ConnectionMode mode, const LogHook& log) {
    const std::string url = MakeUrl(baseUrl, path);
    CheckSecureUrl(url);
    const std::string form = ConvertToUrlEncodedString(params);
    utils::StringPairList headers;
    headers.AddValue("Accept", "*/*");
    if (!form.empty()) headers.AddValue("Content-Type", "application/x-www-form-urlencoded");
    std::string body;
    const int status = Perform(method, url, form, headers, proxy, mode, &body);
    log(url, form, status, body);
    return ParseRequestResult(status, body);
}
}  // namespace

Json::Value PerformPostRequest(const std::string& baseUrl, const std::string& path,
                               const utils::StringPairList& params, const utils::HttpProxyInfo* proxy,
                               utils::ConnectionMode mode, const LogHook& log) {
    return PerformFormRequest("POST", baseUrl, path, params, proxy, mode, log);
}

Json::Value PerformPutRequest(const std::string& baseUrl, const std::string& path, const utils::StringPairList& params,
                              const utils::HttpProxyInfo* proxy, utils::ConnectionMode mode, const LogHook& log) {
    return PerformFormRequest("PUT", baseUrl, path, params, proxy, mode, log);
}

Json::Value PerformDeleteRequest(const std::string& baseUrl, const std::string& path,
                                 const utils::StringPairList& params, const utils::HttpProxyInfo* proxy,
                                 utils::ConnectionMode mode, const LogHook& log) {
    // A DELETE carries its parameters, if any, in the query.
    std::string url = MakeUrl(baseUrl, path);
    if (params.Size()) url += "?" + ConvertToUrlEncodedString(params);
    CheckSecureUrl(url);
    std::string body;
    const int status = Perform("DELETE", url, std::string(), utils::StringPairList(), proxy, mode, &body);
    log(url, std::string(), status, body);
    return ParseRequestResult(status, body);
}

std::string MaskFormPasswords(const std::string& form) {
    utils::StringPairList pairs;
    if (!utils::ParseQuery(form, &pairs)) return std::string();
    utils::StringPairList masked;
    std::string key, value;
    for (size_t i = 0; i < pairs.Size(); ++i) {
        pairs.Value(i, &key, &value);
        masked.AddValue(key, key == "password" ? std::string("~password~") : value);
    }
    return ConvertToUrlEncodedString(masked);
}

std::string MaskReplyCredentials(const std::string& body) {
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(body, root, false) || !root.isObject() || !root["response"].isObject()) return body;
        Json::Value& response = root["response"];
        for (const char* key : {"password", "session_id", "token"})
            if (response.isMember(key) && response[key].isString()) response[key] = "*****";
        Json::FastWriter writer;
        std::string out = writer.write(root);
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    } catch (const std::exception&) {
        return body;
    }
}

std::string MaskUrlSession(const std::string& url) {
    std::string out = url;
    const std::string marker = "public/sessions/";
    std::string::size_type p = out.find(marker);
    if (p != std::string::npos) {
        const std::string::size_type b = p + marker.size();
        const std::string::size_type e = out.find_first_of("/?#", b);
        if (b != out.size()) out.replace(b, (e == std::string::npos ? out.size() : e) - b, "*****");
    }
    const std::string::size_type q = out.find('?');
    if (q != std::string::npos) {
        std::string::size_type s = q + 1;
        while (s < out.size()) {
            std::string::size_type amp = out.find('&', s);
            if (amp == std::string::npos) amp = out.size();
            if (out.compare(s, 8, "session=") == 0 && amp - s >= 8) {
                out.replace(s + 8, amp - s - 8, "*****");
                amp = s + 8 + 5;
            }
            s = amp + 1;
        }
    }
    return out;
}

void DefaultLogGetRequest(const std::string& url, const std::string&, int status, const std::string& result) {
    WriteLine("DefaultLogGetRequest", "GET request: ", url, status, nullptr, std::string(), result);
}

void DefaultLogPostRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
    // A form that carries a password never goes out in clear.
    WriteLine("DefaultLogPostRequest", "POST request: ", url, status, "data", Quote(MaskFormPasswords(data)), result);
}

void DefaultLogPutRequest(const std::string& url, const std::string& data, int status, const std::string& result) {
    WriteLine("DefaultLogPutRequest", "PUT request: ", url, status, "dataSize", std::to_string(data.size()), result);
}

void DefaultLogDeleteRequest(const std::string& url, const std::string&, int status, const std::string& result) {
    WriteLine("DefaultLogDeleteRequest", "DELETE request: ", url, status, nullptr, std::string(), result);
}

void HidePasswordLogPostRequest(const std::string& url, const std::string& data, int status,
                                const std::string& result) {
    WriteLine("HidePasswordLogPostRequest", "POST request: ", url, status, "data", Quote(MaskFormPasswords(data)),
              result);
}

// ---- AsyncApiRequest

class AsyncApiRequest::Private : public utils::AbstractSingleShotHttpRequestCallback {
public:
    Private(const LogHook& l, const std::string& u, const std::string& d)
        : utils::AbstractSingleShotHttpRequestCallback(true), log(l), url(u), data(d) {}

    bool OnData(const void* bytes, size_t size) override {
        if (body.size() + size > kMaxReplySize) return false;
        body.append(static_cast<const char*>(bytes), size);
        return true;
    }

    CompletionAction OnMessageComplete(Error_t e) override {
        if (log) log(url, data, statusCode, body);
        completed = true;
        error = e;
        return CompletionAction{false, 0};
    }

    boost::shared_ptr<utils::AsyncHttpRequest> request;
    std::string body;
    LogHook log;
    std::string url;
    std::string data;
};

AsyncApiRequest::AsyncApiRequest(const LogHook& log, const std::string& url, const std::string& data)
    : d_(new Private(log, url, data)) {}

AsyncApiRequest::~AsyncApiRequest() {
    // The request thread calls into the private part: it ends first.
    if (d_->request) d_->request->CancelAndWait();
    d_->request.reset();
}

boost::shared_ptr<AsyncApiRequest> AsyncApiRequest::Invoke(const std::string& method, const std::string& baseUrl,
                                                           const std::string& path,
                                                           const utils::StringPairList& params,
                                                           const utils::HttpProxyInfo* proxy,
                                                           utils::ConnectionMode mode, const LogHook& log,
                                                           const std::shared_ptr<const utils::OpensslCaSettings>& ca) {
    std::string url = MakeUrl(baseUrl, path);
    const std::string form = ConvertToUrlEncodedString(params);
    utils::HttpRequestParams p = BaseParams(proxy, mode);
    p.tlsCaSettings = ca;
    if (method == "POST" || method == "PUT") p.headers.AddValue("Content-Type", "application/x-www-form-urlencoded");
    if (method == "GET") {
        if (!form.empty()) url += "?" + form;
    } else {
        p.body = form;
    }
    CheckSecureUrl(url);
    boost::shared_ptr<AsyncApiRequest> request(new AsyncApiRequest(log, url, form));
    request->d_->request = utils::AsyncHttpRequest::Invoke(method, url, request->d_.get(), p);
    if (!request->d_->request) return {};
    return request;
}

Json::Value AsyncApiRequest::GetResponse() {
    if (d_->request) {
        // A wait on a thread bound to an abort ends with it.
        const std::shared_ptr<RequestAbort> abort = t_abort;
        if (abort && !abort->Bind([this] { d_->request->Cancel(); })) d_->request->Cancel();
        d_->request->Wait();
        if (abort) abort->Bind(nullptr);
    }
    // A reply that broke off (or was cancelled) after its head is no reply.
    if (d_->statusCode == 200 && d_->error != utils::AbstractHttpRequestCallback::HttpNoError) throw NetworkError();
    return ParseRequestResult(d_->statusCode, d_->body);
}

void AsyncApiRequest::Cancel() {
    if (d_->request) d_->request->Cancel();
}

}  // namespace details

// ---- RequestAbort

RequestAbort::Scope::Scope(std::shared_ptr<RequestAbort> abort) : previous_(std::move(details::t_abort)) {
    details::t_abort = std::move(abort);
}

RequestAbort::Scope::~Scope() { details::t_abort = std::move(previous_); }

void RequestAbort::Abort() {
    std::lock_guard<std::mutex> guard(lock_);
    aborted_ = true;
    // Under the lock: the request's client is not gone while it is cancelled.
    if (cancel_) cancel_();
}

bool RequestAbort::Aborted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return aborted_;
}

bool RequestAbort::Bind(std::function<void()> cancel) {
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = aborted_ ? nullptr : std::move(cancel);
    return !aborted_;
}

}  // namespace koravel_rest
