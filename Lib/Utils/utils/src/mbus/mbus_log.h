// Logging of the message bus: the "mbus" logger (accessor orv_log_logger__mbus).
// Nothing is formatted unless a sink wants the severity.
#pragma once

#if __has_include(<orvlog/logger.h>)
#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(mbus);

#define MBUS_LOG_ERROR ORV_LOG(mbus, ::orvlog::Error)
#define MBUS_LOG_INFO ORV_LOG(mbus, ::orvlog::Info)
#define MBUS_HAVE_LOGGER 1
#else  // until the logging library is in
#include <iostream>
#define MBUS_LOG_ERROR if (true) {} else std::cerr
#define MBUS_LOG_INFO if (true) {} else std::cerr
#endif
