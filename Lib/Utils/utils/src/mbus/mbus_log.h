// Logging of the message bus: the "mbus" logger (accessor orv_log_logger__mbus).
// Nothing is formatted unless a sink wants the severity.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(mbus);

#define MBUS_LOG_ERROR ORV_LOG(mbus, ::orvlog::Error)
#define MBUS_LOG_INFO ORV_LOG(mbus, ::orvlog::Info)
