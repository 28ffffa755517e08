#include "cc_http/request_query.h"

#include <utils/url.h>

namespace cc_http_backend {

RequestQuery::RequestQuery(const http_backend::Request& request) : RequestQuery(request.target()) {}

RequestQuery::RequestQuery(boost::beast::string_view target) {
    const std::size_t q = target.find('?');
    if (q == boost::beast::string_view::npos) return;
    const char* first = target.data() + q + 1;
    const char* last = target.data() + target.size();
    if (first == last) return;
    utils::StringPairList parsed;
    if (utils::ParseQuery(first, last, &parsed)) arguments.Swap(&parsed);
}

template <>
std::string RequestQuery::GetValue<std::string>(const std::string& name) const {
    std::string value;
    if (!arguments.Value(name, &value, false)) {
        throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                          "'" + name + "' argument not specified.");
    }
    if (value.find_first_not_of(" \t\r\n") == std::string::npos) {
        throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                          "Invalid value for argument '" + name + "'.");
    }
    return value;
}

}  // namespace cc_http_backend
