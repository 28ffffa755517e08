// Log statements of the networking code on the "utils" logger. Nothing is
// formatted unless a sink wants the severity.
#pragma once

#if __has_include(<utils/logging.h>)
#include <orvlog/logger.h>
#include <utils/logging.h>

ORV_LOG_DECLARE_LOGGER(utils);

#define NET_LOG(sev) ORV_LOG(utils, ::orvlog::sev)
#else  // until the utility logger is there
#include <iostream>
#define NET_LOG(sev) \
    if (true) {      \
    } else           \
        std::cerr
#endif
