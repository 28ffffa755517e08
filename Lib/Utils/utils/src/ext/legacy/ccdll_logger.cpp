#include "utils/legacy/ccdll_logger.h"

#include <orvlog/logger.h>

ORV_LOG_DEFINE_LOGGER(ccdll)
