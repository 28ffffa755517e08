// Log statements of the legacy base classes on the "ccdll" logger.
#pragma once

#if __has_include(<orvlog/logger.h>)
#include <orvlog/logger.h>

#include "utils/legacy/ccdll_logger.h"

#define CCLOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
#else  // TEMP until the logging library lands
#include <iostream>
#define CCLOG(sev) if (true) {} else std::cerr
#endif
