// "/vca/faces/config" and "/vca/tampering/config": GET reads a module's
// settings (global, or of the camera given by "camera"); POST merges the
// body into the camera's settings and PUT replaces them, restarting the
// camera's processor with the result and writing it to the configuration
// file. The restart and the file write run off the I/O thread; the reply
// follows through the session.
#pragma once

#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_http/core_hooks.h"
#include "cc_http/request_handler.h"

namespace utils {
class AsyncTaskResult;
}

namespace cc_http_backend {

// The new settings of a POST or PUT body: JSON, or a form converted to JSON
// (contentType empty: a form). Throws http_backend::HttpException 400 when
// the body does not convert to a JSON object.
Json::Value ReadVcaConfigBody(const std::string& body, const std::string& contentType);

class VCAConfigHandler : public RequestHandler {
public:
    VCAConfigHandler(http_backend::HttpSession& session, std::shared_ptr<const CoreHooks> hooks);
    ~VCAConfigHandler() override;
    void HandleRequest() override;
    bool IsSupportedHttpMethod(boost::beast::http::verb method) const override;

private:
    void Apply();
    std::shared_ptr<const CoreHooks> hooks_;
    std::string module_;
    int camera_ = -1;
    bool merge_ = false;
    Json::Value body_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
};

}  // namespace cc_http_backend
