// The archive library's loggers: "RecStore" and "archive". Created once on
// first use, from any thread.
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(RecStore);
ORV_LOG_DECLARE_LOGGER(archive);
