// Log lines of the cloud session go to the core's main logger "ccdll".
#pragma once

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

ORV_LOG_DECLARE_LOGGER(utils);

#define CS_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
