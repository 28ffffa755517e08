// The loggers of the detectors: the core's main logger "ccdll" and the
// shared "utils" logger of the sound detector and the scheduler.
#pragma once

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>
#include <utils/logging.h>

#define MD_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
