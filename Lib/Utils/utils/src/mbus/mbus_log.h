// Logging of the message bus: the "mbus" logger of the utility library.
#pragma once

#include "orvlog/logger.h"
#include "utils/logging.h"

#define MBUS_LOG_ERROR ORV_LOG_ERROR(mbus)
#define MBUS_LOG_INFO ORV_LOG_INFO(mbus)
