// The query arguments of a request target, with typed getters that fail with
// HTTP status 400. A plain value.
#pragma once

#include <string>

#include <utils/string_pair_list.h>

#include "cc_http/http_types.h"

namespace cc_http_backend {

class RequestQuery {
public:
    explicit RequestQuery(const http_backend::Request& request);
    explicit RequestQuery(boost::beast::string_view target);
    virtual ~RequestQuery() = default;

    // The first value of name converted to T (std::string, int, long long,
    // unsigned int, unsigned char, bool); 400 "'name' argument not specified."
    // when missing, 400 "Invalid value for argument 'name'." when it does not
    // convert. Strings are the whole value; an empty one is invalid.
    template <class T>
    T GetValue(const std::string& name) const {
        T value{};
        bool found = false;
        try {
            found = utils::ValueOfEx(arguments, name, &value, false);
        } catch (const utils::StringConversionError&) {
            throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                              "Invalid value for argument '" + name + "'.");
        }
        if (!found) {
            throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                              "'" + name + "' argument not specified.");
        }
        return value;
    }

    utils::StringPairList arguments;
};

template <>
std::string RequestQuery::GetValue<std::string>(const std::string& name) const;

}  // namespace cc_http_backend
