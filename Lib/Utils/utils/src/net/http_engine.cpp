#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "http_internal.h"
#include "net_deadline.h"
#include "utils/http_auth.h"
#include "utils/http_client.h"
#include "utils/http_cookie.h"
#include "net_log.h"
#include "utils/details/scoped_logger.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace utils {
namespace impl {

namespace {

typedef AbstractHttpRequestCallback Cb;

// A caller that asks for no limit still gets one: a redirect loop must end.
const unsigned kHttpRedirectCap = 20;
const int kHttpMaxInterimAnswers = 16;

std::string HttpHostValue(const std::string& host) {
    if (IsValidIp6Addr(host) && (host.empty() || host[0] != '[')) return "[" + host + "]";
    return host;
}

bool HttpHeadersSafe(const StringPairList& headers) {
    for (size_t i = 0; i < headers.Size(); ++i) {
        std::string name, value;
        headers.Value(i, &name, &value);
        if (HasHttpLineBreakOrNul(name) || HasHttpLineBreakOrNul(value)) return false;
    }
    return true;
}

struct HttpOrigin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const HttpOrigin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    bool operator!=(const HttpOrigin& o) const { return !(*this == o); }
    std::string Text() const { return HttpHostValue(host) + ":" + port; }
};

HttpOrigin HttpOriginOf(const Url& url) {
    HttpOrigin origin;
    origin.scheme = ToLower(url.Scheme());
    origin.host = ToLower(url.Host());
    origin.port = url.Port();
    if (origin.port.empty()) origin.port = origin.scheme == "https" ? "443" : "80";
    return origin;
}

// The peer certificate's SHA-256 against 64 hex digits (colons and case ignored).
bool PinnedCertificateMatches(const StreamSocketClient& client, const std::string& pinnedHex) {
    std::string digest;
    if (!client.PeerCertificateSha256(&digest)) return false;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : digest) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    std::string wanted;
    for (char c : pinnedHex)
        if (c != ':') wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return wanted == hex;
}

}  // namespace

AbstractCancellableClient::Error_t SendHttpHeaders(const std::string& method, const std::string& host,
                                                   const std::string& port, const std::string& target,
                                                   const std::string& userInfo, const std::string& body,
                                                   const StringPairList& headers, StreamSocketClient* client,
                                                   int timeoutMs, bool withholdBasic) {
    NetDeadline deadline(timeoutMs);
    HttpRequest request;
    request.SetMethod(method);
    request.SetUri(target);
    request.SetHttpVersion("HTTP/1.1");
    StringPairList* h = request.Options();
    h->AddValue("Host", HttpHostValue(host) + (port.empty() ? std::string() : ":" + port));
    if (!withholdBasic && !userInfo.empty() && !headers.Value("Authorization", nullptr, false))
        AddBasicHttpAuthentication(&request, userInfo);
    h->AddValue("User-Agent", "Koravel/Utils");
    h->Join(headers);

    std::string encoding;
    if (h->Value("Transfer-Encoding", &encoding, true) && encoding.find("chunked") != std::string::npos) {
        h->RemoveAll("Content-Length", true);
    } else {
        std::string length;
        if (h->Value("Content-Length", &length, true) && !body.empty()) {
            long long value = 0;
            if (!StringToInt(length.c_str(), length.c_str() + length.size(), &value, true, nullptr))
                h->RemoveAll("Content-Length", true);
        }
        if (!body.empty()) AddValueTo<unsigned long>(h, "Content-Length", body.size());
    }

    // A line break or NUL in any part of the head would let it be split into
    // other header lines or another request: refuse before sending anything.
    if (HasHttpLineBreakOrNul(method) || HasHttpLineBreakOrNul(target) || !HttpHeadersSafe(*h)) {
        NET_LOG(Error) << "<utils::http_get> error: request head holds a line break or NUL, not sent";
        return AbstractCancellableClient::ErrFailed;
    }
    std::string text = ToString(request);
    return SendAll(client, text.data(), text.size(), nullptr, deadline.Left());
}

bool PutSpecAuthOptions(const HttpResponse& response, const std::string& method, const std::string& target,
                        const std::string& userInfo, const std::string& body, StringPairList* headers) {
    std::vector<AuthChallenge> challenges = GetAuthChallenges(response);
    // Digest first: it never sends the password itself.
    const AuthChallenge* digest = nullptr;
    for (const AuthChallenge& c : challenges)
        if (c.scheme == "Digest") {
            digest = &c;
            break;
        }
    if (!digest || userInfo.empty()) return false;
    digest_auth::AuthData data(userInfo, *digest, body, target, method);
    std::string credentials = digest_auth::BuildDigestAuthCredentials(data);
    if (credentials.empty()) return false;
    headers->RemoveAll("Authorization", false);
    CopyCookiesFromResponse(headers, response, false);
    headers->AddValue("Authorization", credentials);
    return true;
}

Cb::Error_t ConnectThroughHttpProxyImpl(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                                        StreamSocketClient* client, size_t bufferSize, int timeoutMs,
                                        int* statusCode, ConnectionMode mode) {
    NET_LOG(Trace) << "<utils::http_get> Connect through HTTP proxy: proxyHost=`" << proxy.host
                         << "', proxyPort=`" << proxy.port << "'";
    NetDeadline deadline(timeoutMs);
    AbstractCancellableClient::Error_t rc = client->ConnectEx(proxy.host, std::to_string(proxy.port), mode, timeoutMs);
    if (rc != AbstractCancellableClient::ErrNone) return HttpClientErrorToResult(rc, Cb::HttpOtherError);
    HttpRequest request;
    request.SetMethod("CONNECT");
    request.SetUri(HttpHostValue(host) + ":" + port);
    request.SetHttpVersion("HTTP/1.0");
    if (!proxy.user.empty()) AddBasicHttpProxyAuthentication(&request, proxy.user, proxy.password);
    if (HasHttpLineBreakOrNul(request.Uri())) return Cb::HttpOtherError;
    std::string text = ToString(request);
    // The send is bounded like every other step: a proxy that stops reading must not hold us.
    rc = SendAll(client, text.data(), text.size(), nullptr, deadline.Left());
    if (rc != AbstractCancellableClient::ErrNone) return HttpClientErrorToResult(rc, Cb::HttpOtherError);
    std::vector<char> buffer(bufferSize, 0);
    HttpResponse answer;
    Cb::Error_t error = Cb::HttpOtherError;
    int code = ReadHttpHeader(client, buffer.data(), bufferSize, nullptr, &answer, &error,
                              deadline.Left());
    if (code < 0) return error;
    if (code == 0) return Cb::HttpHeaderParseFailed;
    if (statusCode) *statusCode = code;
    // Anything but 2xx (a 407 or an error page) means there is no tunnel.
    if (code < 200 || code > 299) {
        NET_LOG(Trace) << "<utils::http_get> HTTP proxy refused the tunnel: status=`" << code << "'";
        return Cb::HttpProxyConnectFailed;
    }
    return Cb::HttpNoError;
}

namespace {

class HttpRequestRun {
public:
    HttpRequestRun(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method, const std::string& url,
                   const HttpRequestParams& params, Cb* callback)
        : client_(client), params_(params), callback_(callback), timeouts_(params), url_(url), method_(method),
          body_(params.body), streamBody_(true), headers_(params.headers), redirects_(0),
          prerequestArmed_(params.authPrerequest), authAnswered_(false), basicWithheld_(true) {}

    Cb::Error_t Run();

private:
    enum Action { kFinish, kAgain };

    Action Attempt(Cb::Error_t* result);
    Action Prerequest(const Url& url, const std::string& userInfo, Cb::Error_t* result);
    Action RequestProper(const Url& url, const std::string& userInfo, Cb::Error_t* result);
    Action Redirect(int code, const HttpResponse& response, const Url& url, Cb::Error_t* result);
    Cb::Error_t ReadHead(std::vector<char>* buffer, size_t* received, HttpResponse* response, int* code);

    ClientCancelWrapper<StreamSocketClient>* client_;
    const HttpRequestParams& params_;
    Cb* callback_;
    HttpTimeouts timeouts_;
    std::string url_;
    std::string method_;
    std::string body_;
    bool streamBody_;
    StringPairList headers_;
    std::string keptUserInfo_;
    HttpOrigin keptOrigin_;
    unsigned redirects_;
    bool prerequestArmed_;
    bool authAnswered_;
    bool basicWithheld_;
    bool basicRefused_ = false;
    std::string target_;
    std::string host_;
    std::string urlPort_;
};

Cb::Error_t HttpRequestRun::Run() {
    const unsigned limit = params_.maxRedirects < 0 ? kHttpRedirectCap : static_cast<unsigned>(params_.maxRedirects);
    while (true) {
        Cb::Error_t result = Cb::HttpOtherError;
        if (Attempt(&result) == kFinish) return result;
        if (redirects_ > limit || redirects_ > kHttpRedirectCap) {
            NET_LOG(Error) << "<utils::http_get> error: too many redirects!";
            return Cb::HttpRedirectFailed;
        }
    }
}

HttpRequestRun::Action HttpRequestRun::Attempt(Cb::Error_t* result) {
    NET_LOG(Trace) << "<utils::http_get> Enter scope `PerformHttpRequest' >>> url=`"
                         << (params_.hideTargetInLog ? std::string("(hidden)") : PrepareUrlForLogging(url_))
                         << "', redirect=`" << redirects_ << "'";
    details::ScopedLogger scope("utils::http_get", "PerformHttpRequest");
    timeouts_.StartAttempt();
    Url url;
    if (!url.Parse(url_, true)) {
        NET_LOG(Trace) << "<utils::http_get> Failed to parse url: " << PrepareUrlForLogging(url_);
        *result = Cb::HttpInvalidUrl;
        return kFinish;
    }
    const bool secure = url.Scheme() == "https";
    basicRefused_ = params_.basicOnlyOverTls && !secure;
    host_ = url.Host();
    urlPort_ = url.Port();
    const std::string effectivePort = !urlPort_.empty() ? urlPort_ : (secure ? "443" : "80");
    target_ = url.Uri();
    HttpOrigin origin = HttpOriginOf(url);
    std::string userInfo;
    if (!keptUserInfo_.empty() && origin == keptOrigin_) {
        userInfo = keptUserInfo_;
    } else {
        userInfo = url.UserInfo();
        keptUserInfo_ = userInfo;
        keptOrigin_ = origin;
    }

    if (HasHttpLineBreakOrNul(method_) || HasHttpLineBreakOrNul(target_) || HasHttpLineBreakOrNul(host_) ||
        !HttpHeadersSafe(headers_)) {
        NET_LOG(Error) << "<utils::http_get> error: request holds a line break or NUL, not sent";
        *result = Cb::HttpSendFailed;
        return kFinish;
    }

    bool cancelled = client_->WithLock([this](bool isCancelled) {
        if (!isCancelled) client_->Reset();
        return isCancelled;
    });
    if (cancelled) {
        *result = Cb::HttpCanceled;
        return kFinish;
    }
    NET_LOG(Trace) << "<utils::http_get> Perform request: host=`" << host_ << "', port=`" << effectivePort
                         << "', uri=`" << (params_.hideTargetInLog ? std::string("(hidden)") : target_) << "'";

    if (params_.proxy.host.empty()) {
        const int prepared = params_.preparedConnection ? params_.preparedConnection->Take(host_, effectivePort) : -1;
        AbstractCancellableClient::Error_t rc =
            prepared >= 0 ? client_->Adopt(prepared, host_)
                          : client_->ConnectEx(host_, effectivePort, params_.connectionMode, timeouts_.AttemptTimeout());
        if (rc != AbstractCancellableClient::ErrNone) {
            NET_LOG(Trace) << "<utils::http_get> Failed to connect to remote host!";
            *result = rc == AbstractCancellableClient::ErrCanceled  ? Cb::HttpCanceled
                      : rc == AbstractCancellableClient::ErrTimeout ? Cb::HttpTimeout
                                                                    : Cb::HttpConnectFailed;
            return kFinish;
        }
    } else {
        int status = 0;
        Cb::Error_t rc = ConnectThroughHttpProxyImpl(host_, effectivePort, params_.proxy, client_,
                                                     params_.headerBufferSize, timeouts_.AttemptTimeout(), &status,
                                                     params_.connectionMode);
        if (rc != Cb::HttpNoError || status < 1) {
            NET_LOG(Trace) << "<utils::http_get> Failed to connect through HTTP proxy!";
            *result = (rc == Cb::HttpCanceled || rc == Cb::HttpTimeout) ? rc : Cb::HttpProxyConnectFailed;
            return kFinish;
        }
    }
    if (secure) {
        const bool pinned = !params_.tlsPinnedSha256.empty();
        const unsigned flags =
            params_.tlsFlags | (pinned ? static_cast<unsigned>(StreamSocketClient::kTlsNoVerify) : 0u);
        AbstractCancellableClient::Error_t rc =
            client_->InitiateSecureSession(host_.c_str(), timeouts_.AttemptTimeout(), flags,
                                           params_.tlsCaSettings.get());
        if (rc != AbstractCancellableClient::ErrNone) {
            NET_LOG(Trace) << "<utils::http_get> error: failed to initiate secure session!";
            *result = Cb::HttpSecureSessionFailed;
            return kFinish;
        }
        if (pinned && !PinnedCertificateMatches(*client_, params_.tlsPinnedSha256)) {
            NET_LOG(Error) << "<utils::http_get> error: the server certificate of " << host_
                           << " is not the pinned one";
            *result = Cb::HttpSecureSessionFailed;
            return kFinish;
        }
    }
    if (prerequestArmed_ && !authAnswered_) return Prerequest(url, userInfo, result);
    return RequestProper(url, userInfo, result);
}

HttpRequestRun::Action HttpRequestRun::Prerequest(const Url&, const std::string& userInfo, Cb::Error_t* result) {
    std::string length;
    bool hadLength = headers_.Value("Content-Length", &length, false);
    headers_.RemoveAll("Content-Length", true);
    NET_LOG(Trace) << "<utils::http_get> Perform Auth Prerequest";
    AbstractCancellableClient::Error_t rc = SendHttpHeaders(method_, host_, urlPort_, target_, userInfo,
                                                            std::string(), headers_, client_,
                                                            timeouts_.AttemptTimeout(),
                                                            basicWithheld_ || basicRefused_);
    if (rc != AbstractCancellableClient::ErrNone) {
        NET_LOG(Trace) << "<utils::http_get> error: failed to send HTTP headers!";
        *result = CanceledOr(rc, Cb::HttpSendFailed);
        return kFinish;
    }
    if (hadLength) headers_.AddValue("Content-Length", length);
    std::vector<char> buffer(params_.headerBufferSize, 0);
    HttpResponse answer;
    int code = ReadHttpHeader(client_, buffer.data(), buffer.size(), nullptr, &answer, nullptr,
                              timeouts_.AttemptTimeout());
    if (code == 401 && PutSpecAuthOptions(answer, method_, target_, userInfo, body_, &headers_)) authAnswered_ = true;
    prerequestArmed_ = false;
    return kAgain;
}

Cb::Error_t HttpRequestRun::ReadHead(std::vector<char>* buffer, size_t* received, HttpResponse* response,
                                     int* code) {
    Cb::Error_t error = Cb::HttpOtherError;
    *code = ReadHttpHeader(client_, buffer->data(), buffer->size(), received, response, &error,
                           timeouts_.RecvTimeout());
    // Interim answers (100 Continue and the like) come before the real one.
    std::string pending;
    for (int interim = 0; *code >= 100 && *code < 200 && *code != 101; ++interim) {
        // A peer that sends nothing but interim answers never gets to the real one.
        if (interim == kHttpMaxInterimAnswers) {
            *code = -1;
            return Cb::HttpHeaderParseFailed;
        }
        pending.assign(buffer->data(), *received);
        ClientWithReadPreBufferDecorator replay(client_, pending.data(), pending.data() + pending.size());
        *code = ReadHttpHeader(&replay, buffer->data(), buffer->size(), received, response, &error,
                               timeouts_.RecvTimeout());
        // The replay hands out all of pending in its first read (the buffer
        // it came from is as large), so nothing of it is left behind.
    }
    return error;
}

HttpRequestRun::Action HttpRequestRun::RequestProper(const Url& url, const std::string& userInfo,
                                                     Cb::Error_t* result) {
    Cb::InputData first = {nullptr, 0, 0};
    if (streamBody_) first = callback_->GetNextInputData();
    if (first.error != 0) {
        NET_LOG(Trace) << "<utils::http_get> error: failed to send HTTP request!";
        *result = Cb::HttpSendFailed;
        return kFinish;
    }
    const int timeout = timeouts_.AttemptTimeout();
    NetDeadline deadline(timeout);
    const bool streamed = first.data && first.size > 0;
    AbstractCancellableClient::Error_t rc =
        SendHttpHeaders(method_, host_, urlPort_, target_, userInfo, streamed ? std::string() : body_, headers_,
                        client_, deadline.Left(), basicWithheld_ || basicRefused_);
    Cb::InputData current = first;
    if (!streamed && !body_.empty()) {
        current.data = body_.data();
        current.size = body_.size();
    }
    while (rc == AbstractCancellableClient::ErrNone && current.data && current.size > 0) {
        rc = SendAll(client_, current.data, static_cast<size_t>(current.size), nullptr,
                     deadline.Left());
        if (rc != AbstractCancellableClient::ErrNone) break;
        if (!streamed || !streamBody_) break;
        current = callback_->GetNextInputData();
        if (current.error != 0) rc = AbstractCancellableClient::ErrFailed;
    }
    if (rc != AbstractCancellableClient::ErrNone) {
        NET_LOG(Trace) << "<utils::http_get> error: failed to send HTTP request!";
        *result = CanceledOr(rc, Cb::HttpSendFailed);
        return kFinish;
    }

    std::vector<char> buffer(params_.headerBufferSize, 0);
    size_t received = 0;
    HttpResponse response;
    int code = 0;
    Cb::Error_t error = ReadHead(&buffer, &received, &response, &code);
    if (code < 0 || (code == 0 && params_.requireResponseHeader)) {
        NET_LOG(Trace) << "<utils::http_get> ReadHttpHeader error, result: " << code
                             << ", error: " << static_cast<int>(error);
        *result = error;
        return kFinish;
    }
    ClientWithReadPreBufferDecorator decorator(client_, buffer.data(), buffer.data() + received);

    if (code == 0) {
        HttpResponse head;
        head.SetStatusCode("200");
        head.SetStatusPhrase("OK");
        *result = Cb::HttpNoError;
        if (callback_->OnHeader(200, head)) {
            size_t total = 0;
            *result = AppendDataUntilEosWithCallback(&decorator, callback_, params_.bodyBufferSize,
                                                     params_.recvWholeBuffers, &total, timeouts_);
            NET_LOG(Info) << "<utils::http_get> Read HTTP/0.9 response without header: " << total
                                << " bytes received";
        }
        return kFinish;
    }

    bool deliver = true;
    switch (code) {
        case 301:
        case 302:
        case 303:
        case 305:
        case 307:
        case 308:
            prerequestArmed_ = params_.authPrerequest;
            if (params_.maxRedirects != 0) return Redirect(code, response, url, result);
            break;
        case 401:
        case 403:
            if (!authAnswered_) {
                std::vector<AuthChallenge> challenges = GetAuthChallenges(response);
                bool basicOffered = challenges.empty();
                for (const AuthChallenge& c : challenges)
                    if (c.scheme == "Basic") basicOffered = true;
                const bool added = PutSpecAuthOptions(response, method_, target_, userInfo, body_, &headers_);
                // Basic sends the password itself: only to a server that asked
                // for it (or named no scheme at all).
                const bool basicPossible =
                    basicWithheld_ && !basicRefused_ && !url.UserInfo().empty() && basicOffered;
                if (added || basicPossible) {
                    basicWithheld_ = false;
                    if (added) authAnswered_ = true;
                    deliver = false;
                }
            }
            break;
        default: break;
    }
    if (!deliver) return kAgain;
    const bool noBody = method_ == "HEAD" || (code >= 100 && code < 200) || code == 204 || code == 304;
    *result = ProcessHeaderAndRecvResponseWithCallback(code, &decorator, callback_, response, params_.bodyBufferSize,
                                                       params_.recvWholeBuffers, params_.decodeChunked, timeouts_,
                                                       noBody);
    return kFinish;
}

HttpRequestRun::Action HttpRequestRun::Redirect(int code, const HttpResponse& response, const Url& url,
                                                Cb::Error_t* result) {
    std::string location;
    if (!response.Options()->Value("Location", &location, false) || location.empty()) {
        NET_LOG(Trace) << "<utils::http_get> Failed to determine redirect location!";
        *result = Cb::HttpRedirectFailed;
        return kFinish;
    }
    const bool relative = location.find("://") == std::string::npos;
    NET_LOG(Trace) << "<utils::http_get> Perform " << (relative ? "relative" : "absolute")
                         << " redirect: status=`" << code << "', location=`" << PrepareUrlForLogging(location)
                         << "'";
    std::string next;
    Url nextUrl;
    if (!ResolveUrlReference(url_, location, &next) || !nextUrl.Parse(next, true)) {
        NET_LOG(Trace) << "<utils::http_get> Failed to determine redirect location!";
        *result = Cb::HttpRedirectFailed;
        return kFinish;
    }
    const HttpOrigin from = HttpOriginOf(url);
    const HttpOrigin to = HttpOriginOf(nextUrl);
    if (from.scheme == "https" && to.scheme != "https") {
        NET_LOG(Error) << "<utils::http_get> error: refusing redirect from https to "
                             << PrepareUrlForLogging(next);
        *result = Cb::HttpRedirectFailed;
        return kFinish;
    }
    if (from != to && params_.sameOriginRedirectsOnly) {
        NET_LOG(Error) << "<utils::http_get> error: refusing redirect from " << from.Text() << " to " << to.Text()
                       << ": " << PrepareUrlForLogging(next);
        *result = Cb::HttpRedirectFailed;
        return kFinish;
    }
    if (from != to) {
        // Credentials and cookies belong to the origin they were meant for.
        if (!keptUserInfo_.empty() || headers_.Value("Authorization", nullptr, true))
            NET_LOG(Warning) << "<utils::http_get> redirect from " << from.Text() << " to " << to.Text()
                             << ": followed without the credentials";
        headers_.RemoveAll("Authorization", true);
        headers_.RemoveAll("Cookie", true);
    }
    if (code == 303 && method_ != "HEAD" && method_ != "GET") {
        method_ = "GET";
        body_.clear();
        streamBody_ = false;
        headers_.RemoveAll("Content-Length", true);
        headers_.RemoveAll("Content-Type", true);
        headers_.RemoveAll("Transfer-Encoding", true);
    }
    url_ = next;
    ++redirects_;
    basicWithheld_ = false;
    return kAgain;
}

}  // namespace

void PerformHttpRequestWithCallbackImpl(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                        const std::string& url, const HttpRequestParams& params,
                                        AbstractHttpRequestCallback* callback) {
    if (!client || !callback) return;
    while (true) {
        Cb::Error_t result;
        {
            HttpRequestRun run(client, method, url, params, callback);
            result = run.Run();
        }
        Cb::CompletionAction action = callback->OnMessageComplete(result);
        if (result == Cb::HttpCanceled || !action.repeat) return;
        if (action.delayMs <= 0) continue;
        bool cancelled = client->WithLock([client](bool isCancelled) {
            if (!isCancelled) client->Reset();
            return isCancelled;
        });
        if (cancelled) return;
        if (client->Sleep(action.delayMs) != AbstractCancellableClient::ErrNone) return;
    }
}

}  // namespace impl
}  // namespace utils
