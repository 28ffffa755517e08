// One-call blocking HTTP requests over the HTTP engine: the body comes back as
// a string and the head as an HttpResponse.
//
// Any thread may call the members, but one object runs one request at a time:
// a request member called while another runs returns (HttpCanceled, -1) at
// once. Cancel() may be called from any thread; it ends the running request
// and every later one of the object. The destructor must not run while a
// request is in progress.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "utils/http_client.h"
#include "utils/http_request.h"
#include "utils/string_pair_list.h"

namespace utils {

class SyncHttpRequest {
public:
    typedef std::pair<AbstractHttpRequestCallback::Error_t, int> Result;

    // Bodies collected in memory stop at this size (HttpReadFailed beyond it).
    static const size_t kDefaultMaxBodySize = 64 * 1024 * 1024;

    explicit SyncHttpRequest(const HttpRequestParams& params, size_t maxBodySize = kDefaultMaxBodySize);
    ~SyncHttpRequest();
    SyncHttpRequest(const SyncHttpRequest&) = delete;
    SyncHttpRequest& operator=(const SyncHttpRequest&) = delete;

    // body and response may be null; they are filled only for (HttpNoError, code > 0).
    Result Perform(const std::string& method, const std::string& url, const HttpRequestParams& params,
                   std::string* body, HttpResponse* response);
    Result Perform(const std::string& method, const std::string& url, const std::string& requestBody,
                   const StringPairList& headers, std::string* body, HttpResponse* response);
    Result HttpGet(const std::string& url, std::string* body, HttpResponse* response);
    Result HttpPost(const std::string& url, const std::string& data, const std::string& contentType,
                    std::string* body, HttpResponse* response);
    void Cancel();

    class Private;

private:
    Private* d_;
};

}  // namespace utils
