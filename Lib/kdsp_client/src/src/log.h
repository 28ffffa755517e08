// The client's log statements: KDSP_LOG(Error) << "<" << tag << "> Op: " ...
#pragma once

#include <orvlog/logger.h>

#include "kdsp/endpoint.h"

#define KDSP_LOG(sev) ORV_LOG(kdsp, ::orvlog::sev)
#define KDSP_TRACE_ON() (orv_log_logger__kdsp().HasSink(::orvlog::Trace) && !::orvlog::IsLoggingForbidden())
