// Optional query arguments of the media routes.
#pragma once

#include <string>

#include <cc_http/request_query.h>

namespace cc_http_backend {

// The argument converted to T, or fallback when it is missing or does not
// convert. A missing one is looked for first: most requests leave most
// arguments out, and an exception thrown and caught for each is a cost that
// every viewer's start paid several times over.
template <class T>
T OptionalArgument(const RequestQuery& query, const char* name, T fallback) {
    std::string text;
    if (!query.arguments.Value(name, &text, false))
        return fallback;
    try {
        return query.GetValue<T>(name);
    } catch (const http_backend::HttpException&) {
        return fallback;
    }
}

}  // namespace cc_http_backend
