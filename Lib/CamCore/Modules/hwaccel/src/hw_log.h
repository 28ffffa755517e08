// The benchmark's logger ("hwaccel.test"); lines begin "Class:Method: ".
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(hwaccel_test);

#define HW_LOG(severity, cls, method) \
    ORV_LOG(hwaccel_test, ::orvlog::severity) << cls << ":" << method << ": "
