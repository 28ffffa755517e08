#include "media_log.h"

// The same logger name as the rest of the HTTP API, so one filter rule
// covers both.
ORV_LOG_DEFINE_LOGGER_EX(cc_http_media, "ccdll_httpbackend", true)
