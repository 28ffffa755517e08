#include "jsonp.h"

#include <cctype>

#include "cc_http/request_query.h"

namespace http_backend {

namespace http = boost::beast::http;

namespace {

bool IsValidCallback(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    auto head = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '$'; };
    if (!head(name[0])) return false;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = name[i];
        if (!(std::isalnum(c) || c == '_' || c == '$' || c == '.')) return false;
    }
    return true;
}

bool IsJson(const Response& response) {
    const auto it = response.find(http::field::content_type);
    if (it == response.end()) return false;
    const boost::beast::string_view type = it->value();
    const boost::beast::string_view json = "application/json";
    return type.substr(0, json.size()) == json && (type.size() == json.size() || type[json.size()] == ';');
}

}  // namespace

std::string JsonpCallback(const Request& request) {
    const cc_http_backend::RequestQuery query(request);
    std::string name;
    if (!query.arguments.Value("jsonp", &name, false) || name.empty()) return std::string();
    if (!IsValidCallback(name)) throw HttpException(http::status::bad_request, "Invalid value for argument 'jsonp'.");
    return name;
}

void WrapJsonp(Response& response, const std::string& callback) {
    if (callback.empty() || !IsJson(response)) return;
    response.set(http::field::content_type, "application/javascript");
    response.body() = callback + "(" + response.body() + ");";
}

}  // namespace http_backend
