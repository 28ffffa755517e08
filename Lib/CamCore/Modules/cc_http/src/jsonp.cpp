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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The query's decoder ends a value at a decoded NUL ("a%00b" reads "a"):
// the name as sent is looked at for an encoded control character.
bool SentWithControlCharacter(boost::beast::string_view target) {
    const std::size_t q = target.find('?');
    if (q == boost::beast::string_view::npos) return false;
    const boost::beast::string_view query = target.substr(q + 1);
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t end = query.find('&', at);
        if (end == boost::beast::string_view::npos) end = query.size();
        const boost::beast::string_view pair = query.substr(at, end - at);
        if (pair.substr(0, 6) == "jsonp=") {
            for (std::size_t i = 6; i < pair.size(); ++i) {
                if (pair[i] != '%' || i + 2 >= pair.size()) continue;
                const int hi = HexDigit(pair[i + 1]), lo = HexDigit(pair[i + 2]);
                if (hi < 0 || lo < 0) continue;
                const int byte = hi * 16 + lo;
                if (byte < 0x20 || byte == 0x7f) return true;
            }
        }
        at = end + 1;
    }
    return false;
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
    if (!IsValidCallback(name) || SentWithControlCharacter(request.target())) throw HttpException(http::status::bad_request, "Invalid value for argument 'jsonp'.");
    return name;
}

void WrapJsonp(Response& response, const std::string& callback) {
    if (callback.empty() || !IsJson(response)) return;
    response.set(http::field::content_type, "application/javascript");
    response.body() = callback + "(" + response.body() + ");";
}

}  // namespace http_backend
