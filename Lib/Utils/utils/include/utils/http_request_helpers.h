// Requests through the HTTP engine: blocking ones that collect the status,
// the head and the body; the callback form on the calling thread; a CONNECT
// tunnel through a proxy; and AsyncHttpRequest, one callback-driven request
// on a worker thread of its own.
//
// The blocking helpers return the final HTTP status only when the whole
// exchange succeeded; any failure (no answer, or a body that broke after
// the head) returns a value below 1 and leaves *body and *response as they
// were. SyncHttpRequest reports the error and the status apart.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "utils/http_client.h"
#include "utils/string_pair_list.h"

namespace utils {

class AsyncTaskResult;

// Runs the engine on a client of its own (which nobody can cancel).
void PerformHttpRequestWithCallback(const std::string& method, const std::string& url,
                                    const HttpRequestParams& params, AbstractHttpRequestCallback* callback);
// Runs the engine on the caller's client, which another thread may cancel,
// repeating the request as the callback asks; returns after the callback's
// last OnMessageComplete.
void PerformHttpRequestWithCallback(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                    const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback);

// The outcome of a blocking request: the engine's error and the status of
// the last head (-1 when none arrived).
struct HttpOutcome {
    AbstractHttpRequestCallback::Error_t error = AbstractHttpRequestCallback::HttpOtherError;
    int status = -1;
    bool Succeeded() const { return error == AbstractHttpRequestCallback::HttpNoError && status > 0; }
};

namespace impl {
// The one blocking request behind every helper: the body is collected up to
// maxBodySize bytes (beyond it the request fails with HttpReadFailed); body
// and response (each may be null) are filled only on success.
HttpOutcome PerformCollectingHttpRequest(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                         const std::string& url, const HttpRequestParams& params,
                                         size_t maxBodySize, std::string* body, HttpResponse* response);
// The parameters of a GET and of a POST made from base: "Accept: */*" and,
// for a POST with a body, "Content-Type".
HttpRequestParams GetParams(HttpRequestParams base);
HttpRequestParams PostParams(HttpRequestParams base, const std::string& data, const std::string& contentType);
}  // namespace impl

// Bodies collected in memory by the free helpers stop at this size.
constexpr size_t kMaxCollectedBodySize = 64 * 1024 * 1024;

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* body, HttpResponse* response);
// A fresh parameter record: the headers, the body, timeoutMs as the total
// time-out, up to 4 redirects when followRedirects, the proxy when given.
int PerformHttpRequest(const std::string& method, const std::string& url, const HttpProxyInfo* proxy,
                       const std::string& requestBody, const StringPairList& headers, std::string* body,
                       HttpResponse* response, int timeoutMs, bool followRedirects, ConnectionMode mode = ModeAuto);
int PerformHttpRequest(const std::string& method, const std::string& url, const std::string& requestBody,
                       const StringPairList& headers, std::string* body, HttpResponse* response, int timeoutMs,
                       bool followRedirects, ConnectionMode mode = ModeAuto);
// A proxy descriptor from a proxy URL: host, port (80 when none), user and
// password with their percent-escapes undone. False, out untouched, when the
// URL does not parse, has no host or a port outside 1..65535.
bool HttpProxyInfoFromUrl(const std::string& proxyUrl, HttpProxyInfo& out);

int HttpGet(const std::string& url, const HttpProxyInfo* proxy, std::string* body, HttpResponse* response,
            int timeoutMs, bool followRedirects, ConnectionMode mode = ModeAuto);
int HttpGet(const std::string& url, std::string* body, HttpResponse* response, int timeoutMs, bool followRedirects,
            ConnectionMode mode = ModeAuto);
int HttpPost(const std::string& url, const HttpProxyInfo* proxy, const std::string& requestBody,
             const std::string& contentType, std::string* body, HttpResponse* response, int timeoutMs,
             bool followRedirects, ConnectionMode mode = ModeAuto);
int HttpPost(const std::string& url, const std::string& requestBody, const std::string& contentType,
             std::string* body, HttpResponse* response, int timeoutMs, bool followRedirects,
             ConnectionMode mode = ModeAuto);

// Connects client to the proxy and opens a CONNECT tunnel to host:port. The
// proxy's status when the exchange succeeded (the tunnel is open only for
// 2xx), 0 when its answer had no status, -1 for every other failure.
int ConnectThroughHttpProxy(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                            StreamSocketClient* client, unsigned long maxHeaderSize, int timeoutMs,
                            ConnectionMode mode = ModeAuto);

// One request on a worker thread of its own, started by the constructor; the
// callback (not owned) is called on that thread and must outlive the
// request. Cancel may be called from any thread; Wait, CancelAndWait and the
// destructor (which cancels and waits) must not be called from the callback.
class AsyncHttpRequest {
public:
    // Throws std::runtime_error for a null callback or a receive chunk size of 0.
    AsyncHttpRequest(const std::string& method, const std::string& url, AbstractHttpRequestCallback* callback,
                     const HttpRequestParams& params);
    // Null (and an error line) when the request cannot be made.
    static boost::shared_ptr<AsyncHttpRequest> Invoke(const std::string& method, const std::string& url,
                                                      AbstractHttpRequestCallback* callback,
                                                      const HttpRequestParams& params);
    ~AsyncHttpRequest();
    AsyncHttpRequest(const AsyncHttpRequest&) = delete;
    AsyncHttpRequest& operator=(const AsyncHttpRequest&) = delete;

    void Cancel();
    void Wait();
    void CancelAndWait();
    bool IsCompleted();

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace utils
