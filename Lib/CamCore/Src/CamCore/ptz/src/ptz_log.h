// The PTZ drivers and the manager log to the core library's main logger.
#pragma once

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#define PTZ_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
