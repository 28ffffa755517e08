// The search and playback logger ("ccdll_archive"); each line is the
// operation, ": <", a component tag and "> ".
#pragma once

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(ccdll_archive);

#define ARC_LOG(sev, op, tag) ORV_LOG(ccdll_archive, ::orvlog::sev) << (op) << ": <" << (tag) << "> "
