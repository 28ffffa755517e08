#include "cc_http/request_handler.h"

#include <json/writer.h>
#include <utils/secret_text.h>
#include <utils/url.h>

#include "cc_http/release_queue.h"

namespace cc_http_backend {

namespace http = boost::beast::http;

namespace {

bool LooksLikeUrlWithCredentials(const std::string& s) {
    const std::size_t scheme = s.find("://");
    if (scheme == std::string::npos) return false;
    const std::size_t at = s.find('@', scheme + 3);
    const std::size_t slash = s.find('/', scheme + 3);
    return at != std::string::npos && (slash == std::string::npos || at < slash);
}

}  // namespace

std::string WriteCompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, value) + "\n";
}

Json::Value StripSecrets(const Json::Value& value) {
    if (value.isObject()) {
        Json::Value out(Json::objectValue);
        for (const std::string& name : value.getMemberNames()) {
            const Json::Value& v = value[name];
            if (name == "password" && (v.isString() || v.isNull())) {
                out["has_password"] = v.isString() && !v.asString().empty();
                continue;
            }
            out[name] = StripSecrets(v);
        }
        return out;
    }
    if (value.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& v : value) out.append(StripSecrets(v));
        return out;
    }
    if (value.isString()) {
        const std::string text = value.asString();
        const std::string masked =
            utils::MaskQuerySecrets(LooksLikeUrlWithCredentials(text) ? utils::PrepareUrlForLogging(text) : text);
        if (masked != text) return Json::Value(masked);
    }
    return value;
}

RequestHandler::RequestHandler(http_backend::HttpSession& s)
    : session(s), sessionName("http/session[" + std::to_string(s.id) + "]"), target(s.GetRequest().target()),
      releaseQueue_(s.GetReleaseQueue()) {
    response = std::make_shared<http_backend::Response>(http::status::ok, s.GetRequest().version());
    std::weak_ptr<http_backend::SessionBase> base = s.weak_from_this();
    if (auto locked = base.lock()) weakSession_ = std::static_pointer_cast<http_backend::HttpSession>(locked);
}

RequestHandler::~RequestHandler() = default;

void RequestHandler::OnCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled_ = true;
}

bool RequestHandler::IsCancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled_;
}

bool RequestHandler::IsSupportedHttpMethod(http::verb method) const { return method == http::verb::get; }

void RequestHandler::SetJsonResponse(const Json::Value& value) {
    response->set(http::field::content_type, "application/json");
    response->body() = WriteCompactJson(value);
}

void RequestHandler::SetErrorResponse(http::status status, const std::string& text) {
    response->result(status);
    if (text.empty()) return;
    response->set(http::field::content_type, "text/plain");
    response->body() = text;
}

bool RequestHandler::SendResponse() {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled_) return false;
    std::shared_ptr<http_backend::HttpSession> s = weakSession_.lock();
    if (!s) return false;
    s->Send(response, {});
    return true;
}

void RequestHandler::ReleaseSelf(std::shared_ptr<RequestHandler> self) {
    std::weak_ptr<http_backend::ReleaseQueue> q = releaseQueue_;
    http_backend::ReleaseLast(std::move(self), q);
}

}  // namespace cc_http_backend
