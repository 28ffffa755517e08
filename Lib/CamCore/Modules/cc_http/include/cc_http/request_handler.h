// Base of every HTTP API handler. The router makes one per request on the I/O
// thread, checks the method, attaches it to the session and calls
// HandleRequest, which must return quickly. A reply built later on another
// thread goes through SendResponse, which sends only while the session lives
// and the handler has not been cancelled; everything such a reply needs of the
// request is copied at construction.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

#include "cc_http/session.h"

namespace cc_http_backend {

class RequestHandler : public http_backend::Handler, public std::enable_shared_from_this<RequestHandler> {
public:
    explicit RequestHandler(http_backend::HttpSession& session);
    ~RequestHandler() override;

    void OnCancelled() override;
    virtual void HandleRequest() = 0;
    // GET only unless a handler says otherwise.
    virtual bool IsSupportedHttpMethod(boost::beast::http::verb method) const;

    // Compact JSON; the session wraps it as JSONP when the request asks for
    // that, as it does every JSON answer.
    void SetJsonResponse(const Json::Value& value);
    void SetErrorResponse(boost::beast::http::status status, const std::string& text);

protected:
    // Sends response (any thread); false when the session is gone or the
    // handler was cancelled.
    bool SendResponse();
    bool IsCancelled();
    // Drops self; when it is the last reference, the handler is destroyed on
    // the listener's release thread instead of the calling one.
    void ReleaseSelf(std::shared_ptr<RequestHandler> self);

    http_backend::HttpSession& session;
    std::shared_ptr<http_backend::Response> response;
    std::string sessionName;
    std::string target;  // of the request this handler serves
    std::mutex mutex;    // guards cancelled and the sending of the reply

private:
    std::weak_ptr<http_backend::HttpSession> weakSession_;
    std::weak_ptr<http_backend::ReleaseQueue> releaseQueue_;
    bool cancelled_ = false;
};

// A compact JSON text as every reply carries it: no blanks, members in name
// order, a line feed at the end.
std::string WriteCompactJson(const Json::Value& value);
// The reply form of a document: passwords become a "has_password" flag and
// URLs lose their credentials.
Json::Value StripSecrets(const Json::Value& value);

}  // namespace cc_http_backend
