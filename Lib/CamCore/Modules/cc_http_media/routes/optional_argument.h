// Optional query arguments of the media routes.
#pragma once

#include <cc_http/request_query.h>

namespace cc_http_backend {

// The argument converted to T, or fallback when it is missing or does not
// convert.
template <class T>
T OptionalArgument(const RequestQuery& query, const char* name, T fallback) {
    try {
        return query.GetValue<T>(name);
    } catch (const http_backend::HttpException&) {
        return fallback;
    }
}

}  // namespace cc_http_backend
