// Logging of the message bus: the "mbus" logger (accessor orv_log_logger__mbus).
// Nothing is formatted unless a sink wants the severity.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(mbus);

#define MBUS_LOG_ERROR ORV_LOG(mbus, ::orvlog::Error)
// The bus's own comings and goings (contexts made, started, stopped): its
// names are the code's, so they stay below the information level.
#define MBUS_LOG_DEBUG ORV_LOG(mbus, ::orvlog::Debug)
