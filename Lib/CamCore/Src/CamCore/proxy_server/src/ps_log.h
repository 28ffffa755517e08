// Log lines of the relay server go to the core's main logger "ccdll".
#pragma once

#include <orvlog/logger.h>

#include "utils/legacy/ccdll_logger.h"

#define PS_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
