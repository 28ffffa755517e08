// The query arguments of a request target, with typed getters that fail with
// HTTP status 400. A plain value.
#pragma once

#include <charconv>
#include <string>
#include <system_error>
#include <type_traits>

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
    // convert. Strings are the whole value; an empty one is invalid. An
    // integer is the whole value too, in plain decimal ("12", "-3"; not
    // "12abc", "1.5", "+1", "1e3" or "0x1") and within T's range.
    template <class T>
    T GetValue(const std::string& name) const {
        if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value) {
            std::string text;
            if (!arguments.Value(name, &text, false)) {
                throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                                  "'" + name + "' argument not specified.");
            }
            T value{};
            const char* end = text.data() + text.size();
            const std::from_chars_result r = std::from_chars(text.data(), end, value);
            if (text.empty() || r.ec != std::errc() || r.ptr != end) {
                throw http_backend::HttpException(boost::beast::http::status::bad_request,
                                                  "Invalid value for argument '" + name + "'.");
            }
            return value;
        }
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
