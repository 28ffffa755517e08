// Loggers of the HTTP server ("http_backend") and of the API's request side
// ("ccdll_httpbackend").
#pragma once

#include <orvlog/logger.h>

namespace http_backend {
ORV_LOG_DECLARE_LOGGER(http_backend);
}
namespace cc_http_backend {
ORV_LOG_DECLARE_LOGGER(ccdll_httpbackend);
}

// "<scope> Operation: text" at debug level and below, the text alone
// above it; HB_LOG_AT takes the severity as a value.
#define HB_LOG_AT(severity, scope, op)                                           \
    ORV_LOG_WITH(::http_backend::orv_log_logger__http_backend, (severity), true) \
        << ::orvlog::PartAndOperation((severity), (scope), (op))
#define HB_LOG(sev, scope, op) HB_LOG_AT(::orvlog::sev, scope, op)
#define API_LOG(sev, op) \
    ORV_LOG_WITH(::cc_http_backend::orv_log_logger__ccdll_httpbackend, ::orvlog::sev, true) << (op) << ": "
#define API_LOG_S(sev, scope, op)                                                                     \
    ORV_LOG_WITH(::cc_http_backend::orv_log_logger__ccdll_httpbackend, ::orvlog::sev, true) << "<" << (scope) \
                                                                                      << "> " << (op) << ": "
