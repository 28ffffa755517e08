// The request-side logger of the HTTP API ("ccdll_httpbackend", tag path
// ccdll.httpbackend), as the media handlers write to it.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(cc_http_media);

#define MEDIA_LOG(sev, op) ORV_LOG(cc_http_media, ::orvlog::sev) << (op) << ": "
