// Log statements of the legacy base classes on the "ccdll" logger.
#pragma once

#include <orvlog/logger.h>

#include "utils/legacy/ccdll_logger.h"

#define CCLOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
