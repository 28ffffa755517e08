#include "utils/legacy/ccdll_logger.h"

#if __has_include(<orvlog/logger.h>)
#include <orvlog/logger.h>

ORV_LOG_DEFINE_LOGGER(ccdll)
#endif
