// The analytics logger and the core's main logger.
#pragma once

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "cc_vca/frame_source.h"

// "Operation: <tag> text"
#define VCA_LOG(sev, op, tag) ORV_LOG(ccdll_analyt, ::orvlog::sev) << op << ": <" << (tag) << "> "
// "<tag> text"
#define VCA_LOG_T(sev, tag) ORV_LOG(ccdll_analyt, ::orvlog::sev) << "<" << (tag) << "> "
#define VCA_CCDLL_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)
